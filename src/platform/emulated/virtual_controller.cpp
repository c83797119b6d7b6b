// Placeholder: the boot loader model lands with its own change.
#include "platform/emulated/virtual_controller.h"
