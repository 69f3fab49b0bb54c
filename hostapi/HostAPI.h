// Everything a module sees of the host, in one include.
#pragma once

#include "AEFX_SuiteHelper.h"
#include "AEGP_SuiteHandler.h"
#include "HostAEGPSuites.h"
#include "HostEffect.h"
#include "HostPFSuites.h"
#include "HostTypes.h"
#include "SPBasic.h"
