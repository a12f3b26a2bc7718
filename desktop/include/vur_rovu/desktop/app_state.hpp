#pragma once

namespace vur_rovu::desktop {

// The application's only managed state, shared by the command tasks. `main` creates it empty
// and registers it before the router is installed. Its members (the identity slot and the
// session store, each behind its own FIFO asynchronous mutex) arrive with the commands that
// use them.
struct AppState {};

}  // namespace vur_rovu::desktop
