/*
 * Runs a job to completion on a newly created POSIX thread whose stack size the caller chooses,
 * blocking the caller until that thread ends. build_context_on_thread uses it to build the
 * application context on an 8 MiB stack. Any failure to set up, create or join the thread ends the
 * process.
 */
#include <pthread.h>

#include <cstring>
#include <optional>
#include <string>

#include "vur_rovu/desktop/fatal.hpp"
#include "vur_rovu/desktop/startup.hpp"

namespace vur_rovu::desktop {
namespace {

void* run_job(void* arg) {
  (*static_cast<shell::UniqueFunction*>(arg))();
  return nullptr;
}

// Thread names are at most 15 bytes.
constexpr const char* kContextThreadName = "gen-context";

}  // namespace

void run_on_thread_with_stack(std::size_t stack_bytes, shell::UniqueFunction job) {
  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0) {
    fatal("unable to create thread with 8MiB stack", std::strerror(rc));
  }
  if (const int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
    fatal("unable to create thread with 8MiB stack", std::strerror(rc));
  }
  pthread_t thread{};
  // The thread receives the address of the local `job`; the join below keeps this frame, and so
  // `job`, alive until the job has returned.
  const int created = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (created != 0) fatal("unable to create thread with 8MiB stack", std::strerror(created));
  pthread_setname_np(thread, kContextThreadName);
  if (const int rc = pthread_join(thread, nullptr); rc != 0) {
    fatal("failed to join the context thread", std::strerror(rc));
  }
}

context::ApplicationContext build_context_on_thread(context::Assets assets) {
  std::optional<context::ApplicationContext> built;
  run_on_thread_with_stack(kContextThreadStackBytes,
                           [&built, assets] { built = context::context_thread_body(assets); });
  return std::move(*built);
}

}  // namespace vur_rovu::desktop
