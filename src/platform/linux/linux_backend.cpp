// Placeholder until the hidraw + libudev backend lands.
#include "platform/common/device_backend.h"
