#include "shell/AboutDlg.h"

#include "core/ServerInfo.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace DLG_UI {

namespace {

constexpr char kCaption[] = "KestrunChat Information";
constexpr char kVersionPrefix[] = "Davarazor Erorazeve ";
constexpr char kSecondLine[] = "Desktop messenger for the company groupware.";

} // namespace

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QLatin1String(kCaption));
    m_pVersion = new QLabel(QLatin1String(kVersionPrefix) + g_ServerInfo.m_strClientVersion, this);
    m_pVersion->setObjectName(QStringLiteral("aboutVersion"));
    m_pSecond = new QLabel(QLatin1String(kSecondLine), this);
    m_pSecond->setObjectName(QStringLiteral("aboutSecondLine"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pVersion);
    layout->addWidget(m_pSecond);
    layout->addWidget(buttons);
}

} // namespace DLG_UI
