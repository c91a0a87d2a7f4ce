// The owner window and the memo windows against the peer: a compose window's
// file request comes back as an attachment of that window only, a memo to
// oneself arrives as a read window, and its attachment downloads through the
// owner's routing of the download key.
#include "shell/ShellTestUtil.h"

#include "controls/QHtmlEdit.h"
#include "media/DlgMemoFile.h"
#include "media/DlgWisperRead.h"
#include "media/DlgWisperWrite.h"

#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>

using kcshell::CShellFixture;

namespace {

constexpr int kLimitMs = kctest::kHangMs;

class MemoRoutingTest : public CShellFixture
{};

TEST_F(MemoRoutingTest, AttachmentsAndDownloadsReachTheWindowThatAsked)
{
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn());
    DLG_UI::InstallMemoWriteFactory();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plan.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the plan");
    }
    auto *other = dynamic_cast<DLG_UI::CDlgWisperWrite *>(g_MainData.m_pMemoWriteFactory->CreateMemoWrite());
    auto *write = dynamic_cast<DLG_UI::CDlgWisperWrite *>(g_MainData.m_pMemoWriteFactory->CreateMemoWrite());
    ASSERT_TRUE(write && other);
    write->AddRecipient(QStringLiteral("Alice"), g_MainData.FindUserItem(QStringLiteral("u101")));
    write->Editor()->setPlainText(QStringLiteral("to myself"));
    write->RequestAttachmentKey(path);
    ASSERT_TRUE(kctest::WaitFor([write] { return write->AttachmentList()->count() == 1; }, kLimitMs));
    EXPECT_EQ(other->AttachmentList()->count(), 0);

    const qsizetype before = g_MainData.m_arrMemoReadWnds.size();
    write->OnSend();
    ASSERT_TRUE(kctest::WaitFor([before] { return g_MainData.m_arrMemoReadWnds.size() > before; }, kLimitMs));
    auto *read = dynamic_cast<DLG_UI::CDlgWisperRead *>(g_MainData.m_arrMemoReadWnds.last());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->AttachmentList()->count(), 1);
    read->AttachmentList()->item(0)->setSelected(true);
    const QString folder = dir.filePath(QStringLiteral("drop"));
    QDir().mkpath(folder);
    read->OnDropFolderFound(folder);
    const QString target = QDir(folder).filePath(QStringLiteral("plan.txt"));
    ASSERT_TRUE(kctest::WaitFor(
        [&target] {
            QFile file(target);
            return file.open(QIODevice::ReadOnly) && file.readAll() == "the plan";
        },
        kLimitMs));
    other->DestroyWindow();
}

} // namespace
