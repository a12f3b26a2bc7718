/*
 * Routes SIGTERM, SIGINT and SIGHUP through GLib sources to one stored callback on the main loop;
 * destruction removes the sources.
 */
#include "signals.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include <utility>

namespace vur_rovu::shell::gtk {
namespace {

gboolean on_stop_signal(gpointer data) {
  const auto* on_signal = static_cast<const std::function<void()>*>(data);
  if (*on_signal) (*on_signal)();
  return G_SOURCE_CONTINUE;  // a second signal while ending changes nothing
}

}  // namespace

StopSignals::StopSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    // The sources hold the member's address, which stays fixed since copying is deleted.
    sources_.push_back(g_unix_signal_add(number, on_stop_signal, &on_signal_));
  }
}

StopSignals::~StopSignals() {
  for (const unsigned source : sources_) {
    if (source != 0) g_source_remove(source);
  }
}

}  // namespace vur_rovu::shell::gtk
