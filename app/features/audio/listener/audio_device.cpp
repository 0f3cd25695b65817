#include "app/features/audio/listener/audio_device.h"
