// The trigger side interface with every operation answering "not supported", for fake devices
// that offer the interface and implement only part of it.
#pragma once

#include <cstdint>

#include "head/chain/device_default_answers.h"
#include "head/chain/trigger_interface.h"

class CQxFakeTriggerDefaults : public IQxTriggerInterface {
public:
#include "head/chain/default_answers_inline.inc"
#include "head/chain/trigger_ops.inc"
#include "head/chain/default_answers_undef.inc"

protected:
    ~CQxFakeTriggerDefaults() = default;
};
