#pragma once

#include <QDialog>

namespace plovermist {

// The About box: the program icon, its name and version, and an OK button.
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "关于 Plovermist";
    static constexpr const char* kVersionText = "Plovermist Version 1.0";
    static constexpr const char* kDescriptionText = "游戏自动更新程序";

    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace plovermist
