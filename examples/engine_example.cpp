// engine_example.cpp - the README's example of the engine: an online shop
// with web transactions arriving beside a closed batch of report jobs, a
// network delay, a four-server application tier and a disk array whose
// speed grows with its queue.
#include <cstdio>

#include "vorn_engine.h"

int main() {
  vorn::Model shop("online shop");
  shop.add_delay("LAN");
  shop.add_queue("CPU");
  shop.add_multiserver("App", 4);                       // four identical servers
  shop.add_load_dependent("Disks", {1, 1.8, 2.4, 2.8});  // rate with 1, 2, 3, 4+ jobs
  shop.add_open("web", 6.0);           // 6 transactions per second
  shop.add_closed("reports", 8, 2.0);  // 8 users, 2 s think time
  shop.set_demand("LAN", "web", 0.05);
  shop.set_visits("CPU", "web", 4, 0.01);  // 4 visits of 10 ms
  shop.set_demand("App", "web", 0.5);
  shop.set_demand("LAN", "reports", 0.05);
  shop.set_demand("CPU", "reports", 0.2);
  shop.set_visits("Disks", "reports", 10, 0.03);

  try {
    vorn::Result r = vorn::solve(shop);
    std::printf("%s, solved by %s\n", r.model.c_str(), vorn::method_name(r.method));
    for (const vorn::ClassResult &c : r.classes)
      std::printf("  %-8s X = %7.4f/s  R = %7.4f s  jobs = %6.3f\n", c.name.c_str(),
                  c.throughput, c.response_time, c.jobs);
    for (const vorn::StationResult &s : r.stations)
      std::printf("  %-8s U = %6.4f  Q = %6.3f\n", s.name.c_str(), s.utilization,
                  s.queue_length);
    vorn::ClassBounds web = vorn::bounds(shop)[0];
    std::printf("  web saturates at %.4f/s\n", web.saturation_rate);
  } catch (const vorn::Error &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
