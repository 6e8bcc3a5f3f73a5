// How long work tells the host where it stands: the host's two callbacks, the ids of the
// twelve progress texts, and the stage reporting a recovery run offers its generators.
#pragma once

#include <cstddef>

// The host's callbacks, the same types the public header declares: a line for the
// status display, and a percentage of the current stage group (-1 when a new file of a
// set begins and once at the end of every run).
#ifdef _WIN32
typedef void(__cdecl* TextCallback)(const char* text, int user_value);
typedef void(__cdecl* ProgressCallback)(const char* tag, int percent, int user_value);
#else
typedef void (*TextCallback)(const char* text, int user_value);
typedef void (*ProgressCallback)(const char* tag, int percent, int user_value);
#endif

// Ids of the progress texts (the companion library numbers them the same way).
enum TextId {
  TX_DONE = 1,
  TX_PASS = 2,
  TX_PREPROCESSING = 3,
  TX_DEFAULTS_RULES = 4,
  TX_USER_TYPES = 5,
  TX_TABLES = 6,
  TX_PROGRAMS = 7,
  TX_KEYS = 8,
  TX_TABLE_ROWS = 9,
  TX_INTERNAL_ERROR = 10,
  TX_NO_DATA = 11,
  TX_CANNOT_READ = 12,
  TX_COUNT = 12
};
// The built-in English text of an id (1..12); empty for any other id.
const char* DefaultText(int id);

// Stages and percentages of a run, as the script generators report them.
class RunProgress {
 public:
  virtual ~RunProgress() = default;
  // "done" for the previous stage (unless it closed a group of seven), then
  // "Pass <n>: <stage text>...".
  virtual void AnnounceStage(const char* stage_text) = 0;
  // Percent of the current stage group; a repeated value is not passed on, -1 always.
  virtual void ReportProgress(int percent) = 0;
  // A line for the host's status display.
  virtual void ReportText(const char* text) = 0;
  // Progress text of an id, from the host's text table when one is set.
  virtual const char* Text(int id) const = 0;
  // Stages announced in this run, and the size of the run's stage group so far.
  virtual int StagesAnnounced() const = 0;
  virtual int StageTotal() const = 0;
};
