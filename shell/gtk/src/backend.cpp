#include "vur_rovu/shell/gtk/backend.hpp"
