/*
 * Prepares the provider and capability tables for display. Each function builds a new list: table
 * rows are copied, their texts pass through the platform profile, and one row's status also
 * depends on a stored key. Grouping then sorts such rows under their capability names, and a group
 * counts its usable rows on request.
 */
#include "settings_catalogue.h"

#include "platform/platform_profile.h"
#include "voice/voice_settings.h"

namespace corvena {

namespace {

const QString elevenLabsRow = QStringLiteral("ElevenLabs");
const QString elevenLabsSource = QStringLiteral("elevenlabs");

} // namespace

int CapabilityGroup::ready() const {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const ProviderEntry& row) {
        return row.status != ProviderStatus::unavailable;
    }));
}

QList<CapabilityGroup> groupByCapability(const QList<ProviderEntry>& entries) {
    QList<CapabilityGroup> groups;
    for (const ProviderEntry& entry : entries) {
        // Rows of one capability need not be adjacent: capabilities A, B, A give group A with two
        // rows, then B with one.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const CapabilityGroup& g) {
            return g.name == entry.capability;
        });
        if (group == groups.end()) {
            groups.append(CapabilityGroup{entry.capability, {}});
            // Appending may move the list's storage, so the iterator is taken again.
            group = groups.end() - 1;
        }
        group->rows.append(entry);
    }
    return groups;
}

QList<ProviderEntry> settingsCatalogue(const PlatformProfile& profile,
                                       const VoiceSettings& voiceSettings) {
    QList<ProviderEntry> rows;
    for (ProviderEntry entry : providerCatalogue) {
        entry.detail = profile.catalogueText(entry.detail);
        // A stored key only raises the status; without one the table's own status stands.
        if (entry.name == elevenLabsRow && !voiceSettings.keyFor(elevenLabsSource).isEmpty())
            entry.status = ProviderStatus::configured;
        rows.append(entry);
    }
    return rows;
}

QList<Capability> hostCapabilities(const PlatformProfile& profile) {
    QList<Capability> rows;
    for (Capability capability : capabilities) {
        capability.description = profile.catalogueText(capability.description);
        rows.append(capability);
    }
    return rows;
}

bool rowHasAction(const ProviderEntry& entry) {
    return entry.name == elevenLabsRow;
}

} // namespace corvena
