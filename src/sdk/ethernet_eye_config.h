// Ethernet configuration of heads (address, mask, gateway by UDP and TCP). Its operations
// arrive with the head's network configuration.
#pragma once

#include "kernel/unknown.h"

class IQxEthernetEyeConfig : public IQxUnknown {
};
