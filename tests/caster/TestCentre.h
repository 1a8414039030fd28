// A centre of the test's own: empty registries, a network server that never
// runs (what the code posts stays in its queue) and the given settings, made
// the one GetCenter() returns for as long as it lives.
#pragma once

#include "caster/centre/ServiceHooks.h"
#include "caster/centre/Vorlane.h"
#include "caster/registry/BaseTable.h"
#include "caster/registry/ConnInfoTable.h"
#include "caster/registry/RoverTable.h"
#include "config/ConfigSnapshot.h"
#include "net/NHServerTesting.h"

#include <cstring>

class TestCentre {
public:
    TestCentre(const NtripServerConfig& settings, const Ntrip::ServiceHooks* hooks, StationListDb* lists = nullptr)
    {
        memset(&center_, 0, sizeof(center_));
        center_.ntripServerConfig = new ConfigSnapshot<NtripServerConfig>(settings);
        center_.hooks = hooks;
        center_.connInfoTable = ConnInfoTable::Create();
        center_.baseTable = BaseTable::Create();
        center_.roverTable = RoverTable::Create();
        center_.netServer = NHServer_Create(nullptr);
        Ntrip::Vorlane_SetCenter(&center_, lists);
    }
    ~TestCentre()
    {
        Ntrip::Vorlane_SetCenter(nullptr, nullptr);
        NHServer_Free(center_.netServer);
        delete center_.roverTable;
        delete center_.baseTable;
        delete center_.connInfoTable;
        delete center_.ntripServerConfig;
    }
    TestCentre(const TestCentre&) = delete;
    TestCentre& operator=(const TestCentre&) = delete;

    Ntrip::Vorlane& operator*() { return center_; }
    Ntrip::Vorlane* operator->() { return &center_; }

private:
    Ntrip::Vorlane center_;
};
