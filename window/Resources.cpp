#include "window/Resources.h"

#include <QFile>
#include <QString>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitPictures() {
    Q_INIT_RESOURCE(pictures);
}

namespace plovermist {

namespace {

// Registers the pictures once; referencing them here also keeps the linker from dropping them.
void EnsurePictures() {
    static const bool registered = (InitPictures(), true);
    (void)registered;
}

}  // namespace

QPixmap LoadBitmapResource(int id) {
    EnsurePictures();
    return QPixmap(QString(":/pictures/%1.png").arg(id));
}

QIcon LoadIconResource(int id) {
    EnsurePictures();
    QIcon icon;
    for (const QString& name : {QString("%1.png").arg(id), QString("%1-16.png").arg(id)}) {
        const QString path = ":/pictures/" + name;
        if (QFile::exists(path)) {
            icon.addFile(path);
        }
    }
    return icon;
}

}  // namespace plovermist
