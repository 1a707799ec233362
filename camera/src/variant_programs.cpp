/*
 * Defines kVariant for the programs' build; a build links one definition.
 */
#include "variant.h"

namespace rxt {

const LibraryVariant kVariant = {
    .toleratePowerOnReset = true,
    .comInClient = false,
    .rawFailureTakesClientSense = false,
};

}  // namespace rxt
