#include "vur_rovu/shell/headless/backend.hpp"
