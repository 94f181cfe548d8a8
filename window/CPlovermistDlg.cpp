#include "window/CPlovermistDlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/files/FileSystem.h"
#include "window/CAboutDlg.h"
#include "window/Resources.h"

namespace plovermist {
namespace {

constexpr QRect kCancelButtonRect{400, 150, 60, 24};
constexpr QRect kListRect{1, 29, 496, 110};
constexpr const char* kCancelText = "取消下载";
constexpr const char* kOkText = "确定";

std::string ExeDirOr(const std::optional<std::string>& chosen) {
    return chosen ? *chosen : FileSystem::ExecutableDirectory();
}

std::string DownLoadHostOr(const std::optional<std::string>& chosen) {
    if (chosen) {
        return *chosen;
    }
    const char* fromEnvironment = std::getenv("PLOVERMIST_DOWNLOAD_HOST");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    return PLOVERMIST_DEFAULT_DOWNLOAD_HOST;
}

// A rectangle whose corners are cut along ellipses of the given size, as the classic rounded
// window regions are: a pixel stays when its centre lies inside the corner's ellipse, which spans
// ellipseWidth - 1 by ellipseHeight - 1 pixel steps. A 5 x 5 ellipse cuts two pixels from the
// outermost row and one from the next.
QRegion RoundRectRegion(int width, int height, int ellipseWidth, int ellipseHeight) {
    const double rx = (ellipseWidth - 1) / 2.0;
    const double ry = (ellipseHeight - 1) / 2.0;
    if (rx <= 0 || ry <= 0) {
        return QRegion(0, 0, width, height);
    }
    QRegion region;
    for (int y = 0; y < height; ++y) {
        double dy = 0;
        if (y < ry) {
            dy = ry - y;
        } else if (y > height - 1 - ry) {
            dy = y - (height - 1 - ry);
        }
        int inset = 0;
        if (dy > 0) {
            const double dx = rx * std::sqrt(std::max(0.0, 1.0 - (dy * dy) / (ry * ry)));
            inset = static_cast<int>(std::ceil(rx - dx - 1e-9));
        }
        region += QRect(inset, y, width - 2 * inset, 1);
    }
    return region;
}

bool IsEnterKey(const QKeyEvent& event) {
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    const bool plain = event.modifiers() == Qt::NoModifier ||
                       (event.modifiers() == Qt::KeypadModifier && event.key() == Qt::Key_Enter);
    return enter && plain;
}

}  // namespace

CPlovermistDlg::CPlovermistDlg(const TransferPlatform& platform, Overrides overrides,
                               QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint),
      exeDir(ExeDirOr(overrides.exeDir)),
      downLoadHost(DownLoadHostOr(overrides.downLoadHost)),
      loadBitmap(overrides.loadBitmap ? std::move(overrides.loadBitmap) : LoadBitmapResource),
      icon(LoadIconResource(128)),
      updaterWindow(*this, downLoadList, [this](int timerId) { requests.OnTimer(timerId); }),
      requests(updaterWindow, downLoadList, exeDir, downLoadHost) {
    // The window's creation: the service lives from here until the close path.
    requests.SetService(std::make_unique<CDownLoadService>(platform));
    OnInitDialog();
}

CPlovermistDlg::~CPlovermistDlg() = default;

void CPlovermistDlg::OnInitDialog() {
    setWindowTitle(QString::fromUtf8(kTitle));
    setWindowIcon(icon);
    setFont(gdi::DialogFont());
    // paintEvent covers every pixel itself: nothing is erased first, so nothing flickers.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);

    backgroundBitmap = loadBitmap(129);
    cancelBitmap = loadBitmap(132);

    // Made in tab order: the Cancel button is the first to take the focus.
    cancelButton = new QPushButton(this);
    cancelButton->setAccessibleName(QString::fromUtf8(kCancelText));
    if (cancelBitmap.isNull()) {
        cancelButton->setText(QString::fromUtf8(kCancelText));
    } else {
        // The picture is the whole face of the button, its frame included.
        cancelButton->setIcon(QIcon(cancelBitmap));
        cancelButton->setIconSize(cancelBitmap.size());
        cancelButton->setStyleSheet("QPushButton { border: none; padding: 0px; margin: 0px; }");
    }
    connect(cancelButton, &QPushButton::clicked, this, &CPlovermistDlg::reject);

    // Never shown: only Enter outside the Cancel button reaches it.
    okButton = new QPushButton(QString::fromUtf8(kOkText), this);
    okButton->setDefault(true);
    okButton->hide();
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    downLoadList.Create(this);
    downLoadList.InitColumns();

    setFixedSize(kWidth, kHeight);
    cancelButton->setGeometry(kCancelButtonRect);
    if (QTreeView* list = downLoadList.Window()) {
        list->setGeometry(kListRect);
    }
    setMask(RoundRectRegion(kWidth, kHeight, kCornerEllipse, kCornerEllipse));
    updaterWindow.Centre();
    cancelButton->setFocus();
}

std::int32_t CPlovermistDlg::HandleMessage(std::uint32_t message, std::uint32_t wParam,
                                           const std::string& data) {
    switch (message) {
        case kCopyData:
            return requests.OnCopyData(data.data(), data.size());
        case kClose:
            OnClose();
            return 0;
        case kSysCommand:
            OnSysCommand(wParam);
            return 0;
        default:
            return 0;
    }
}

void CPlovermistDlg::OnSysCommand(std::uint32_t id) {
    if ((id & 0xFFF0) == kAboutCommand) {
        CAboutDlg about(this);
        about.exec();
    } else if ((id & 0xFFF0) == kScClose) {
        OnClose();
    }
}

void CPlovermistDlg::OnClose() {
    if (closing) {
        return;
    }
    closing = true;
    requests.DestroyService();
    // With no service left the Cancel command asks nothing and ends the dialog.
    requests.OnBnClickedCancel();
    closing = false;
}

void CPlovermistDlg::reject() {
    requests.OnBnClickedCancel();
}

void CPlovermistDlg::done(int result) {
    // An ended dialog takes no further ticks: a tick after the close path would find no
    // missions and run the completion a second time.
    updaterWindow.StopRefreshTimer();
    QDialog::done(result);
}

void CPlovermistDlg::paintEvent(QPaintEvent* /*event*/) {
    const qreal ratio = devicePixelRatioF();
    QPixmap memory(QSize(width(), height()) * ratio);
    memory.setDevicePixelRatio(ratio);
    memory.fill(Qt::white);
    if (!backgroundBitmap.isNull()) {
        QPainter memoryPainter(&memory);
        memoryPainter.setCompositionMode(QPainter::CompositionMode_Source);
        memoryPainter.drawPixmap(0, 0, backgroundBitmap);
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(0, 0, memory);
}

void CPlovermistDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    QWindow* handle = windowHandle();
    if (handle != nullptr && handle->startSystemMove()) {
        return;
    }
    // No move loop from the platform: follow the cursor until the button is released.
    dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CPlovermistDlg::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CPlovermistDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragOffset) {
        dragOffset.reset();
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void CPlovermistDlg::keyPressEvent(QKeyEvent* event) {
    if (IsEnterKey(*event)) {
        // The Cancel button takes Enter itself; anywhere else Enter is the hidden default
        // button's command.
        if (focusWidget() == cancelButton) {
            reject();
        } else if (okButton) {
            okButton->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CPlovermistDlg::closeEvent(QCloseEvent* event) {
    OnClose();
    event->accept();
}

}  // namespace plovermist
