// The message sound lives with the other sounds in the platform layer.
#pragma once

#include "platform/ChatSound.h"
