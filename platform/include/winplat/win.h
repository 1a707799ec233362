// Everything of the platform layer that the system's code calls.
#pragma once

#include "winplat/clock.h"
#include "winplat/com.h"
#include "winplat/errors.h"
#include "winplat/globalmem.h"
#include "winplat/module.h"
#include "winplat/msgbox.h"
#include "winplat/paths.h"
#include "winplat/profile.h"
#include "winplat/registry.h"
#include "winplat/resources.h"
#include "winplat/text.h"
#include "winplat/types.h"
#include "winplat/version.h"
