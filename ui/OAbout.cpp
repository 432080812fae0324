/*
 * Builds the About dialog: a framed panel with the product artwork, the product title in an
 * enlarged bold font and a fixed description, and below it a default Thanks button that accepts
 * the dialog. Every widget is parented to the dialog or its frame, so Qt frees them with it.
 */
#include "ui/OAbout.h"

#include "ui/Artwork.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

TfrmOEAbout::TfrmOEAbout(const QString& productTitle, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName("frmOEAbout");
    setWindowTitle(tr("About - ") + productTitle);
    auto* layout = new QVBoxLayout(this);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* inner = new QVBoxLayout(frame);
    auto* picture = new QLabel(frame);
    picture->setAlignment(Qt::AlignCenter);
    // The SVG is drawn at the dialog's pixel ratio, so the 96-pixel picture stays sharp on
    // high-density screens.
    picture->setPixmap(ArtPixmap(":/art/icon.svg", QSize(96, 96), devicePixelRatioF()));
    lbProgramName = new QLabel(productTitle, frame);
    lbProgramName->setObjectName("lbProgramName");
    lbProgramName->setAlignment(Qt::AlignCenter);
    lbProgramName->setWordWrap(true);
    QFont bold = lbProgramName->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    lbProgramName->setFont(bold);
    auto* text = new QLabel(tr("Saves the attachments of stored e-mail as ordinary files.\n\n"
                               "Reads folders of .eml files, Maildir, mbox files and Outlook .pst files."),
                            frame);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    inner->addWidget(picture);
    inner->addWidget(lbProgramName);
    inner->addWidget(text);
    inner->addStretch();
    layout->addWidget(frame);
    auto* thanks = new QPushButton(tr("&Thanks"), this);
    thanks->setObjectName("btThanks");
    thanks->setDefault(true);
    connect(thanks, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(thanks, 0, Qt::AlignHCenter);
    // The size is fixed at the layout's preferred size, grown to at least 361 by 305, so longer
    // translated text can only enlarge the dialog.
    setFixedSize(QSize(361, 305).expandedTo(sizeHint()));
}

} // namespace velmora
