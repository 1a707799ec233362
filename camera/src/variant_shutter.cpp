/*
 * Defines kVariant for the shutter tool, each flag reversed from the programs'.
 */
#include "variant.h"

namespace rxt {

const LibraryVariant kVariant = {
    .toleratePowerOnReset = false,
    .comInClient = true,
    .rawFailureTakesClientSense = true,
};

}  // namespace rxt
