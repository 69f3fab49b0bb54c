// The stand-in host's public interface, in one include:
//   LoadedModule  a module file opened through the real loading path (PiPL)
//   Session       one effect instance on one scene: commands, suites, ledger
//   HostOptions   threads, injected faults, trace
//   contract::    the host's choices behind the interface (HostContract.h)
#pragma once

#include "host/runtime/CommandReport.h"
#include "host/runtime/HostContract.h"
#include "host/runtime/HostError.h"
#include "host/runtime/HostOptions.h"
#include "host/runtime/LoadedModule.h"
#include "host/runtime/ParamDefinition.h"
#include "host/runtime/ParamValue.h"
#include "host/runtime/Pipl.h"
#include "host/runtime/Session.h"
