/*
 * Shows a scene's photo or video by name, with buttons to choose, search and remove. One class
 * serves both kinds: the kind picks a set of words, and the rest of the code is shared. Clicks
 * only go out as signals; what is shown changes when the owner calls setValues with the new state.
 */
#include "scene_media_control.h"

#include "studio_controls.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace corvena {

namespace {

// The words and names of one kind.
struct Words {
    const char* caption;
    const char* objectName; // the prefix of the control's and its parts' object names
    const char* none;
    const char* removeIcon;
    const char* removeTip;
    const char* chooseTip;
    const char* replaceTip;
    const char* searchTip;
};

// The two sets are function statics, built once, so the returned reference stays valid for
// callers. Whatever is not Photo gets the video words.
const Words& words(SceneMediaControl::Kind kind) {
    static const Words photo{"Photo",
                             "scenePhoto",
                             "None: the card's own background",
                             "hide_image",
                             "Remove the photo",
                             "Choose a picture file",
                             "Replace the photo with a file of yours",
                             "Search the image source for the scene's headline"};
    static const Words video{"Video",
                             "sceneVideo",
                             "None: the photo or the card's own background",
                             "videocam_off",
                             "Remove the video",
                             "Choose a video file, played muted behind the card",
                             "Replace the video with a file of yours",
                             "Search the image source for a video of the scene's headline"};
    return kind == SceneMediaControl::Kind::Photo ? photo : video;
}

} // namespace

SceneMediaControl::SceneMediaControl(Kind kind, const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind) {
    const Words& w = words(kind);
    const QString name = QString::fromLatin1(w.objectName);
    // The kind's prefix keeps the parts of the two controls apart when looked up by name:
    // scenePhotoChoose beside sceneVideoChoose.
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(makeCaption(QString::fromLatin1(w.caption), theme, this));
    m_label = new QLabel(this);
    m_label->setObjectName(name + QStringLiteral("Name"));
    m_label->setWordWrap(true);
    m_label->setFont(theme.font(11.5));
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textSecondary.name()));
    layout->addWidget(m_label);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_choose = new QPushButton(this);
    m_choose->setObjectName(name + QStringLiteral("Choose"));
    // Busy while the image source answers: it keeps the focus, so the next key lands here.
    m_search = new BusyButton(QStringLiteral("Search"), theme.cyan, this);
    m_search->setObjectName(name + QStringLiteral("Search"));
    m_remove = makeIconButton(QString::fromLatin1(w.removeIcon), QString::fromLatin1(w.removeTip),
                              theme.textSecondary, 18, this);
    m_remove->setObjectName(name + QStringLiteral("Remove"));
    // The two share the inspector's width whatever their words, so nothing reaches past it.
    for (QPushButton* button : {m_choose, static_cast<QPushButton*>(m_search)}) {
        // Ignored drops the width each text asks for, and the equal stretch then halves what the
        // remove button leaves. The row so stays put when "Choose…" becomes "Replace…".
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(button, 1);
    }
    row->addWidget(m_remove);
    layout->addLayout(row);
    connect(m_choose, &QPushButton::clicked, this, &SceneMediaControl::chooseFile);
    connect(m_search, &QPushButton::clicked, this, &SceneMediaControl::search);
    connect(m_remove, &QPushButton::clicked, this, &SceneMediaControl::remove);
    // Gives the buttons their texts and names before the owner's first call; it must follow the
    // creation of all the parts it sets.
    setValues({});
}

// Picks the text by priority: the kind's "None" line without an address, then the found text if
// there is one, then the file name taken from the address.
QString SceneMediaControl::describe(const QString& url, const QString& found) const {
    if (url.isEmpty())
        return QString::fromLatin1(words(m_kind).none);
    if (!found.isEmpty())
        return found;
    const QUrl address(url);
    // For a web address path() leaves out the query, so one ending in /sky.jpg?w=800 shows as
    // sky.jpg.
    const QString path = address.isLocalFile() ? address.toLocalFile() : address.path();
    const QString name = QFileInfo(path.isEmpty() ? url : path).fileName();
    // A path ending in a slash has no file name, and the whole address is shown instead.
    return name.isEmpty() ? url : name;
}

void SceneMediaControl::setValues(const Values& values) {
    const Words& w = words(m_kind);
    // Decides the button's wording and whether there is something to remove; searching is offered
    // either way.
    const bool has = !values.url.isEmpty();
    m_label->setText(describe(values.url, values.found));
    // The label may show only a name, so the tooltip carries the full address.
    m_label->setToolTip(values.url);
    m_choose->setText(has ? QStringLiteral("Replace…") : QStringLiteral("Choose…"));
    // A screen reader hears the kind and the scene before the action, as in "Photo of scene 3:
    // remove", which tells the same buttons of the two kinds apart.
    const QString of =
        QStringLiteral("%1 of scene %2: ").arg(QString::fromLatin1(w.caption)).arg(values.number);
    m_choose->setAccessibleName(
        of + (has ? QStringLiteral("replace with a file") : QStringLiteral("choose a file")));
    m_choose->setToolTip(QString::fromLatin1(has ? w.replaceTip : w.chooseTip));
    m_search->setAccessibleName(of + QStringLiteral("search the image source"));
    m_search->setToolTip(QString::fromLatin1(w.searchTip));
    m_remove->setAccessibleName(of + QStringLiteral("remove"));
    m_remove->setEnabled(has);
    // Only a real change reaches the button, so repeated calls during one search do not set it
    // busy again.
    if (m_search->busy() != values.searching)
        m_search->setBusy(values.searching);
}

} // namespace corvena
