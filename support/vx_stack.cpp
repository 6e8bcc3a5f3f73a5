/*
 * Keeps the active trace entries as a linked list threaded through the entries themselves, newest
 * first. Constructing an entry puts it at the head and destroying it takes it out, so nothing is
 * allocated. Writing a trace walks from the head through the older links.
 */
#include "support/vx_stack.h"

#include <cstdio>
#include <string>

#include "support/Logger.h"

namespace {
// The library is used from one thread at a time; the list is not locked.
vx_stack_entry* g_newest = nullptr;
int g_active = 0;
uint64_t g_counter = 0;

const char* OrEmpty(const char* s) { return s ? s : ""; }
}  // namespace

vx_stack_entry::vx_stack_entry(const char* function, const char* file, int line, const char* tag)
    : function_(function && *function ? function : "<unk_func>"),
      file_(OrEmpty(file)),
      line_(line),
      tag_(OrEmpty(tag)),
      depth_(++g_active),
      sequence_(++g_counter),
      older_(g_newest) {
  g_newest = this;
}

vx_stack_entry::~vx_stack_entry() {
  --g_active;
  if (g_newest == this) {
    g_newest = older_;
    return;
  }
  // Out of order (an entry that outlived a newer one): unlink it wherever it is.
  for (vx_stack_entry* e = g_newest; e; e = e->older_) {
    // With A, B, C active and B destroyed first, C is linked to A. The active count drops to 2, so
    // the next entry gets depth 3 like C; only the sequence tells them apart.
    if (e->older_ == this) {
      e->older_ = older_;
      return;
    }
  }
}

void vx_stack_entry::log(Logger& log) const {
  log.errorf("[%s] T: % 3d.  %s [%d]: %s (counter=%lld)", tag_, depth_, file_, line_, function_,
             static_cast<long long>(sequence_));
}

void vx_stack_tracer::log_stack_trace(Logger& log) {
  log.infof("[%s]", "CMN");
  log.infof("[%s] start vx_stack_tracer::log_stack_trace", "CMN");
  for (const vx_stack_entry* e = g_newest; e; e = e->older_) e->log(log);
  log.infof("[%s] end vx_stack_tracer::log_stack_trace", "CMN");
  log.infof("[%s]", "CMN");
}

void vx_stack_tracer::log_stack_trace() { log_stack_trace(Logger::Get()); }
const vx_stack_entry* vx_stack_tracer::newest() { return g_newest; }
int vx_stack_tracer::active() { return g_active; }
uint64_t vx_stack_tracer::counter() { return g_counter; }
