// Host adapters made of the simulated cameras' bus.
#include <algorithm>
#include <cstring>

#include "backend.h"
#include "kmvsim/bus.h"
#include "kmvsim/camera.h"

namespace aspi {

namespace {

// Cameras attached by USB are not on the SCSI bus.
bool OnUsb(const kmvsim::SimCamera* cam) {
  return cam->Config().sti == kmvsim::StiAttach::kUsb || cam->Config().sti == kmvsim::StiAttach::kUsbOwnDriver;
}

class SimBackend : public Backend {
 public:
  // During a replay the bus gives the count. Otherwise it is the highest adapter number in use
  // plus one, and at least 1: a lone camera on adapter 2 gives 3, with adapters 0 and 1 present
  // but empty.
  int AdapterCount() override {
    kmvsim::Bus& bus = kmvsim::Bus::Instance();
    if (bus.Replaying()) return bus.AdapterCount();
    int count = 1;
    for (kmvsim::SimCamera* cam : bus.Cameras())
      if (!OnUsb(cam)) count = std::max(count, cam->Adapter() + 1);
    return count;
  }

  AdapterInfo Adapter(int ha) override {
    AdapterInfo info;
    info.identifier = kmvsim::AdapterName(ha);
    kmvsim::Bus& bus = kmvsim::Bus::Instance();
    if (bus.Replaying()) {
      info.maxTargets = bus.ReplayTargetCount(ha);
      return info;
    }
    // A narrow bus unless a camera sits on a wide target id.
    for (kmvsim::SimCamera* cam : bus.Cameras())
      if (!OnUsb(cam) && cam->Adapter() == ha && cam->Target() >= 8) info.maxTargets = 16;
    return info;
  }

  void Execute(const ScsiCommand& cmd, ScsiOutcome* out) override {
    // The bus also finds USB cameras by adapter and target, so they are screened out here and
    // answer like an empty address.
    if (kmvsim::SimCamera* cam = kmvsim::Bus::Instance().Camera(cmd.adapter, cmd.target); cam && OnUsb(cam)) {
      out->aspiStatus = SS_ERR;
      out->hostStatus = HASTAT_SEL_TO;
      return;
    }
    kmvsim::BusRequest req;
    req.adapter = cmd.adapter;
    req.target = cmd.target;
    req.lun = cmd.lun;
    req.cdb = cmd.cdb;
    req.cdbLength = cmd.cdbLength;
    req.direction = cmd.direction == DataDirection::kIn    ? kmvsim::Direction::kIn
                    : cmd.direction == DataDirection::kOut ? kmvsim::Direction::kOut
                                                           : kmvsim::Direction::kNone;
    req.data = cmd.data;
    req.dataLength = cmd.dataLength;
    kmvsim::BusResult res = kmvsim::Bus::Instance().Execute(req);
    // Set before the switch, because several cases return early and the trace needs the count for
    // them too.
    out->transferred = res.transferred;
    switch (res.outcome) {
      case kmvsim::BusOutcome::kNoTarget:
        out->aspiStatus = SS_ERR;
        out->hostStatus = HASTAT_SEL_TO;
        return;
      case kmvsim::BusOutcome::kDataLength:
        out->aspiStatus = SS_ERR;
        out->hostStatus = HASTAT_DO_DU;
        // The target's status is passed on, but this case returns before sense data is copied.
        out->targetStatus = res.status;
        return;
      case kmvsim::BusOutcome::kPhaseError:
        out->aspiStatus = SS_ERR;
        out->hostStatus = HASTAT_PHASE_ERR;
        return;
      case kmvsim::BusOutcome::kBusFailure:  // played back from a wire trace
        // SS_ERR is set first because PlayBusFailure leaves the outcome alone for a name it does
        // not know; the command then still fails. A name such as "aborted" replaces it.
        out->aspiStatus = SS_ERR;
        PlayBusFailure(res.failure, out);
        break;
      case kmvsim::BusOutcome::kCompleted:
        // A command that reached the target but ended with a status other than good is SS_ERR with
        // host status OK, which sends the caller to the target status.
        out->aspiStatus = res.status == kmvsim::kStatusGood ? SS_COMP : SS_ERR;
        break;
    }
    out->targetStatus = res.status;
    // Reached by completed commands and played-back failures alike, so a recorded failure can
    // carry sense data as well.
    if (res.status == kmvsim::kStatusCheckCondition) {
      std::memcpy(out->sense, res.sense.data(), res.sense.size());
      out->senseLength = res.sense.size();
    }
  }
};

}  // namespace

std::unique_ptr<Backend> MakeSimBackend() {
  return std::make_unique<SimBackend>();
}

}  // namespace aspi
