/*
 * VORN_Lib.h - public interface of libvorn, an analytic solver for
 * queueing-network performance models.  Usable from C and C++.
 *
 * Calling order: VORN_Init, then nodes and streams (any order), then
 * demands, then VORN_Solve, then result queries.  Failures are never
 * returned: the library reports on standard error and ends the process.
 */
#ifndef VORN_LIB_H
#define VORN_LIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Workspace limits. */
#define NODE_LIMIT 1000 /* most nodes in one model */
#define STREAM_LIMIT 30 /* most streams; length of every per-stream array */
#define NAME_LIMIT 24   /* bytes of a name field, NUL included */
#define UNIT_LIMIT 10   /* bytes of a unit-name field, NUL included */

/* Limits of the exact solver. */
#define EXACT_STREAM_LIMIT 3 /* most streams it accepts */
#define EXACT_POP_LIMIT 1000 /* largest rounded-up population of one stream */
#define EXACT_NODE_LIMIT 10  /* nodes per population vector in a fixed table */

/* Type codes: device types, disciplines, classes, networks, methods and
 * demand forms share one code space. */
enum {
  VOID = -1, /* unset */
  OPEN = 0,  /* network of a transaction stream */
  CLOSED,    /* network of a terminal or batch stream */
  MEM,       /* device type */
  CEN,       /* device type: queueing centre */
  DLY,       /* device type */
  MSQ,       /* device type */
  ISRV,      /* discipline: infinite server (pure delay) */
  FCFS,      /* discipline: first come first served */
  PSHR,      /* discipline: processor sharing */
  LCFS,      /* discipline: last come first served */
  TERM,      /* class: closed terminal workload */
  TRANS,     /* class: open transaction workload */
  BATCH,     /* class: closed batch workload */
  EXACT,     /* method: exact mean-value analysis */
  APPROX,    /* method: approximate mean-value analysis */
  CANON,     /* method: canonical open solution */
  VISITS,    /* demand form: visits times service time */
  DEMAND,    /* demand form: demand given directly */
  SP,        /* unused */
  MP         /* unused */
};

/* Per-stream results and bounds; one record per stream slot. */
typedef struct SYSTAT_TYPE {
  double response;  /* response time R */
  double thruput;   /* throughput X */
  double residency; /* jobs in the system, thinking terminals excluded */
  double physmem;   /* reserved */
  double highwater; /* reserved */
  double malloc;    /* reserved */
  double mpl;       /* reserved */
  double maxN;      /* optimal population (closed streams) */
  double maxTP;     /* throughput bound 1 / Dmax */
  double minRT;     /* sum of demands: least response time */
} SYSTAT_TYPE;

typedef struct TERMINAL_TYPE {
  char name[NAME_LIMIT]; /* stream name */
  double pop;            /* number of terminals N */
  double think;          /* think time Z */
  SYSTAT_TYPE *sys;      /* the slot's statistics record */
} TERMINAL_TYPE;

typedef struct BATCH_TYPE {
  char name[NAME_LIMIT]; /* stream name */
  double pop;            /* number of jobs N */
  SYSTAT_TYPE *sys;      /* the slot's statistics record */
} BATCH_TYPE;

typedef struct TRANSACTION_TYPE {
  char name[NAME_LIMIT];  /* stream name */
  double arrival_rate;    /* lambda, set at creation */
  double saturation_rate; /* written by the open solver */
  SYSTAT_TYPE *sys;       /* the slot's statistics record */
} TRANSACTION_TYPE;

/* One stream slot: the record matching should_be_class carries meaning. */
typedef struct JOB_TYPE {
  int should_be_class;     /* TERM, BATCH or TRANS; VOID while unused */
  int network;             /* CLOSED or OPEN; VOID while unused */
  TERMINAL_TYPE *term;     /* terminal record */
  BATCH_TYPE *batch;       /* batch record */
  TRANSACTION_TYPE *trans; /* transaction record */
} JOB_TYPE;

/* One queueing node (service centre). */
typedef struct NODE_TYPE {
  int devtype;                  /* device type code, only stored and traced */
  int sched;                    /* ISRV, FCFS, PSHR or LCFS */
  char devname[NAME_LIMIT];     /* node name */
  double visits[STREAM_LIMIT];  /* visit count per stream */
  double service[STREAM_LIMIT]; /* service time per visit, per stream */
  double demand[STREAM_LIMIT];  /* service demand per stream */
  double resit[STREAM_LIMIT];   /* residence time per stream */
  double utiliz[STREAM_LIMIT];  /* utilization per stream (open solution) */
  double qsize[STREAM_LIMIT];   /* queue length per stream */
  double avqsize[STREAM_LIMIT]; /* arrival-instant queue (approximate MVA) */
} NODE_TYPE;

/* One row of the type-code table. */
typedef struct TYPE_TABLE {
  const char *name;
  int value;
} TYPE_TABLE;

/* Scratch texts shared with model programs.  Each always has room for at
 * least NAME_LIMIT + 1 bytes; the library may move them to larger storage
 * when it composes a longer message, so read them through these names. */
extern char *s1;
extern char *s2;
extern char *s3;

/* Makes s the empty text. */
void resets(char *s);

/* Model initialisation and nodes. */
void VORN_Init(const char *name);
int VORN_CreateNode(const char *name, int device, int sched);
void VORN_SetWUnit(const char *unitName);
void VORN_SetTUnit(const char *unitName);

/* Workload streams and demands. */
int VORN_CreateClosed(const char *name, int should_be_class, double pop,
                      double think);
int VORN_CreateClosed_p(const char *name, int should_be_class,
                        const double *pop, const double *think);
int VORN_CreateOpen(const char *name, double lambda);
int VORN_CreateOpen_p(const char *name, const double *lambda);
void VORN_SetDemand(const char *nodename, const char *workname, double time);
void VORN_SetDemand_p(const char *nodename, const char *workname,
                      const double *time);
void VORN_SetVisits(const char *nodename, const char *workname, double visits,
                    double service);
void VORN_SetVisits_p(const char *nodename, const char *workname,
                      const double *visits, const double *service);

/* Solving and tracing. */
void VORN_Solve(int meth);
void VORN_SetDebug(int flag);

/* Result queries. */
double VORN_GetResponse(int should_be_class, const char *wname);
double VORN_GetThruput(int should_be_class, const char *wname);
double VORN_GetThruMax(int should_be_class, const char *wname);
double VORN_GetLoadOpt(int should_be_class, const char *wname);
double VORN_GetResidenceTime(const char *device, const char *work,
                             int should_be_class);
double VORN_GetUtilization(const char *device, const char *work,
                           int should_be_class);
double VORN_GetQueueLength(const char *device, const char *work,
                           int should_be_class);

#ifdef __cplusplus
}
#endif

#endif /* VORN_LIB_H */
