#pragma once

#include "models/capability.h"
#include "models/provider_catalogue.h"

#include <QList>
#include <QString>

namespace corvena {

class PlatformProfile;
class VoiceSettings;

// One capability group of the settings view, rows in table order.
struct CapabilityGroup {
    QString name;
    QList<ProviderEntry> rows;

    // Rows whose status is not unavailable.
    int ready() const;
};

// Walks the rows once; groups keep the order in which each first occurs.
QList<CapabilityGroup> groupByCapability(const QList<ProviderEntry>& entries);

// The catalogue as the settings view shows it: details in the host's words, and the ElevenLabs
// row configured once a key is stored for it under the voice keys.
QList<ProviderEntry> settingsCatalogue(const PlatformProfile& profile,
                                       const VoiceSettings& voiceSettings);

// The capability table with descriptions in the host's words.
QList<Capability> hostCapabilities(const PlatformProfile& profile);

// What a row's outlined button does: ElevenLabs' "Add key" opens the voice card's key field;
// no card serves the other rows in this version.
bool rowHasAction(const ProviderEntry& entry);

} // namespace corvena
