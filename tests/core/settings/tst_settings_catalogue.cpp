/*
 * Checks the provider rows behind the settings: their grouping by capability, the texts that
 * depend on the platform profile, and the readiness that follows a stored key. Groupings are
 * compared as short text lines, so one list comparison covers order, names and counts at once. The
 * host tests build a voice service over isolated stores and a fake command runner, then read some
 * rows by index, so those checks also pin the order of the catalogue.
 */
#include "platform/platform_profile.h"
#include "settings/settings_catalogue.h"
#include "support/fake_command_runner.h"
#include "support/isolated_stores.h"
#include "voice/voice_settings.h"

#include <QTest>

using namespace corvena;

namespace {

// Fills in a fixed kind and an empty last text, since grouping is checked here through name,
// capability and status only.
ProviderEntry row(const char* name, const char* capability, ProviderStatus status) {
    return {QString::fromLatin1(name), QString::fromLatin1(capability), ProviderKind::local, status,
            QString()};
}

// Each line reads name, ready rows, all rows: a group of two with one configured row gives
// "Composition 1/2".
QStringList summary(const QList<CapabilityGroup>& groups) {
    QStringList lines;
    for (const CapabilityGroup& group : groups)
        lines.append(
            QStringLiteral("%1 %2/%3").arg(group.name).arg(group.ready()).arg(group.rows.size()));
    return lines;
}

} // namespace

class TstSettingsCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The table is grouped as it stands, with no profile or stored key applied; a new entry or a
    // changed status alters these counts.
    void groupsTheCatalogueInFirstAppearanceOrder() {
        const QList<ProviderEntry> table(providerCatalogue.begin(), providerCatalogue.end());
        QCOMPARE(summary(groupByCapability(table)),
                 (QStringList{"Composition 2/2", "Voiceover 2/3", "Image 0/2", "Video 0/1",
                              "Agent 0/2"}));
    }

    void aGroupMetAgainJoinsItsFirstSection() {
        const auto groups = groupByCapability({
            row("A", "Composition", ProviderStatus::unavailable),
            row("B", "Agent", ProviderStatus::configured),
            row("C", "Composition", ProviderStatus::configured),
        });
        QCOMPARE(summary(groups), (QStringList{"Composition 1/2", "Agent 1/1"}));
        // C comes after B in the input yet lands as the second row of the first group, behind A.
        QCOMPARE(groups[0].rows[1].name, QStringLiteral("C"));
    }

    void hostTextsNameTheSpeechToolThatRuns_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("voiceDetail");
        QTest::addColumn<QString>("capability");
        QTest::addColumn<QString>("diffusion");
        QTest::newRow("linux") << false << "espeak-ng · on-device"
                               << "espeak-ng · on-device"
                               << "CUDA / Vulkan";
        QTest::newRow("windows") << true << "macOS say · :8765"
                                 << "macOS say · on-device"
                                 << "MLX / Metal";
    }
    void hostTextsNameTheSpeechToolThatRuns() {
        QFETCH(bool, windows);
        const PlatformProfile profile =
            windows ? PlatformProfile::windows() : PlatformProfile::linuxDesktop();
        test::IsolatedStores stores;
        test::FakeCommandRunner runner;
        VoiceSettings voice(stores.preferences, stores.secrets, runner);
        const auto rows = settingsCatalogue(profile, voice);
        QTEST(rows[2].detail, "voiceDetail");
        QTEST(hostCapabilities(profile)[1].description, "capability");
        QCOMPARE(rows[0].detail, QStringLiteral("Node runtime"));
        // Found by name, so this check does not depend on the row's position; the result is
        // compared with end() before it is read.
        const auto diffusion = std::find_if(rows.begin(), rows.end(), [](const ProviderEntry& r) {
            return r.name == QLatin1String("Local Diffusion");
        });
        QVERIFY(diffusion != rows.end());
        QTEST(diffusion->detail, "diffusion");
    }

    void elevenLabsCountsAsConfiguredOnceItsKeyIsStored() {
        test::IsolatedStores stores;
        test::FakeCommandRunner runner;
        VoiceSettings voice(stores.preferences, stores.secrets, runner);
        voice.load();
        const auto before = settingsCatalogue(PlatformProfile::host(), voice);
        QCOMPARE(before[4].status, ProviderStatus::unavailable);
        voice.setKey(QStringLiteral("elevenlabs"), QStringLiteral("sk_1"));
        // The rows are built anew from the same voice service. With the key stored, the row turns
        // from unavailable to configured and completes its group at 3/3.
        const auto after = settingsCatalogue(PlatformProfile::host(), voice);
        QCOMPARE(after[4].name, QStringLiteral("ElevenLabs"));
        QCOMPARE(after[4].status, ProviderStatus::configured);
        QCOMPARE(summary(groupByCapability(after))[1], QStringLiteral("Voiceover 3/3"));
    }
};

QTEST_GUILESS_MAIN(TstSettingsCatalogue)
#include "tst_settings_catalogue.moc"
