/*
 * Builds the About box's widgets in its constructor. The window icon is also shown as a 32-pixel
 * picture beside the version and description texts, and the OK button closes the dialog through
 * accept.
 */
#include "window/CAboutDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "window/Gdi.h"
#include "window/Resources.h"

namespace plovermist {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kTitle));
    const QIcon icon = LoadIconResource(128);
    setWindowIcon(icon);
    setFont(gdi::DialogFont());

    auto* picture = new QLabel(this);
    picture->setPixmap(icon.pixmap(32, 32));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* version = new QLabel(QString::fromUtf8(kVersionText), this);
    version->setTextFormat(Qt::PlainText);
    auto* description = new QLabel(QString::fromUtf8(kDescriptionText), this);
    description->setTextFormat(Qt::PlainText);

    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    // The picture spans both text rows in column 0; column 1 takes any extra width.
    layout->addWidget(picture, 0, 0, 2, 1);
    layout->addWidget(version, 0, 1);
    layout->addWidget(description, 1, 1);
    layout->addWidget(ok, 0, 2, Qt::AlignTop);
    layout->setColumnStretch(1, 1);
    // The dialog's size follows the layout's size hint, and the user cannot change it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace plovermist
