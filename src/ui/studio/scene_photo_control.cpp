/*
 * Builds the photo row of the scene inspector and turns plain values into its texts and button
 * states. The constructor creates the widgets once and connects them; after that setValues
 * rewrites everything that depends on the scene. Clicks pass straight on as signals and change
 * nothing here, so the row looks different only after the receiver calls setValues again.
 */
#include "scene_photo_control.h"

#include "studio_controls.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace corvena {

ScenePhotoControl::ScenePhotoControl(const AppTheme& theme, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("scenePhoto"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(makeCaption(QStringLiteral("Photo"), theme, this));
    m_photo = new QLabel(this);
    m_photo->setObjectName(QStringLiteral("scenePhotoName"));
    m_photo->setWordWrap(true);
    m_photo->setFont(theme.font(11.5));
    m_photo->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textSecondary.name()));
    layout->addWidget(m_photo);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_choose = new QPushButton(this);
    m_choose->setObjectName(QStringLiteral("scenePhotoChoose"));
    // Busy while the image source answers: it keeps the focus, so the next key lands here.
    m_search = new BusyButton(QStringLiteral("Search"), theme.cyan, this);
    m_search->setObjectName(QStringLiteral("scenePhotoSearch"));
    m_remove = makeIconButton(QStringLiteral("hide_image"), QStringLiteral("Remove the photo"),
                              theme.textSecondary, 18, this);
    m_remove->setObjectName(QStringLiteral("scenePhotoRemove"));
    // The two share the inspector's width whatever their words, so nothing reaches past it.
    for (QPushButton* button : {m_choose, static_cast<QPushButton*>(m_search)}) {
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(button, 1);
    }
    row->addWidget(m_remove);
    layout->addLayout(row);
    // Each click is connected signal to signal, so there is no slot in between that could hold it
    // back or alter the row.
    connect(m_choose, &QPushButton::clicked, this, &ScenePhotoControl::chooseFile);
    connect(m_search, &QPushButton::clicked, this, &ScenePhotoControl::search);
    connect(m_remove, &QPushButton::clicked, this, &ScenePhotoControl::remove);
    // Starts from the default values: scene 1, no photo, not searching. It comes last because
    // setValues writes to the label and all three buttons, which must exist by then.
    setValues({});
}

// The order of the checks matters: without an address the answer is the "None" text even if a
// query is left over, and a query wins over the file name.
QString ScenePhotoControl::describe(const QString& imageUrl, const QString& imageQuery) {
    if (imageUrl.isEmpty())
        return QStringLiteral("None: the card's own background");
    if (!imageQuery.isEmpty())
        return QStringLiteral("Found for “%1”").arg(imageQuery);
    // A file URL and a bare path both end as the last path part: /pics/bees.jpg gives "bees.jpg".
    // An address whose path is empty or ends in a slash has no such part, so the whole address is
    // shown.
    const QUrl url(imageUrl);
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    const QString name = QFileInfo(path.isEmpty() ? imageUrl : path).fileName();
    return name.isEmpty() ? imageUrl : name;
}

void ScenePhotoControl::setValues(const Values& values) {
    const bool has = !values.imageUrl.isEmpty();
    m_photo->setText(describe(values.imageUrl, values.imageQuery));
    m_photo->setToolTip(values.imageUrl);
    m_choose->setText(has ? QStringLiteral("Replace…") : QStringLiteral("Choose…"));
    // Shared start of the accessible names, so that a button read out alone still tells its scene,
    // as in "Photo of scene 3: remove".
    const QString of = QStringLiteral("Photo of scene %1: ").arg(values.number);
    m_choose->setAccessibleName(
        of + (has ? QStringLiteral("replace with a file") : QStringLiteral("choose a file")));
    m_choose->setToolTip(has ? QStringLiteral("Replace the photo with a file of yours")
                             : QStringLiteral("Choose a picture file"));
    m_search->setAccessibleName(of + QStringLiteral("search the image source"));
    m_search->setToolTip(QStringLiteral("Search the image source for the scene's headline"));
    m_remove->setAccessibleName(of + QStringLiteral("remove"));
    m_remove->setEnabled(has);
    // Passed on only when it differs, so a refresh with the same flag does not touch a running
    // busy state.
    if (m_search->busy() != values.searching)
        m_search->setBusy(values.searching);
}

} // namespace corvena
