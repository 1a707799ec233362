// The camera control library.
#pragma once

#include "camera/color_processing.h"
#include "camera/connection.h"
#include "camera/exposure.h"
#include "camera/models.h"
#include "camera/optocamio_client.h"
#include "camera/protocol.h"
#include "camera/records.h"
#include "camera/result.h"
#include "camera/scsi.h"
#include "camera/tables.h"
#include "camera/transport.h"
