// DKIM signatures checked by an independent verifier (python3-dkim, the public key handed to it
// in place of DNS): messages built as the client writes them, messages changed after signing,
// the settings section, keys that cannot be used, and real sends through a private Postfix.
#include "JobFixture.h"
#include "net/Dkim.h"
#include "net/NetTest.h"
#include "platform/IniFile.h"
#include "send/HtmlMail.h"
#include "send/MessageEncoding.h"
#include "support/MailPeers.h"
#include "support/Peers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Verifies one message; prints "pass" or "fail". The record is served for its own name only,
// so a wrong d= or s= fails too.
const char* const kVerifier = R"(
import sys, dkim
msg = open(sys.argv[1], 'rb').read()
name, record = sys.argv[2].encode().lower(), sys.argv[3].encode()
def dns(n, timeout=5):
    return record if n.rstrip(b'.').lower() == name else None
print('pass' if dkim.verify(msg, dnsfunc=dns) else 'fail')
)";

QString Run(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return program + QStringLiteral(" did not finish");
    const QByteArray o = p.readAllStandardOutput();
    if (out)
        *out = o;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError() + o);
    return {};
}

// The Debian interpreter has the verifier; one first in PATH (a virtual environment) may not.
QString Python()
{
    static const QString python = [] {
        for (const QString& p : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")})
            if (Run(p, {QStringLiteral("-c"), QStringLiteral("import dkim")}).isEmpty())
                return p;
        return QString();
    }();
    return python;
}

// "pass", "fail", or what went wrong running the verifier.
QString Verify(const QByteArray& message, const TDkimSigner& key, const QTemporaryDir& dir)
{
    const QString file = dir.filePath(QStringLiteral("message.eml"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(message) != message.size())
        return QStringLiteral("cannot write ") + file;
    f.close();
    QByteArray out;
    const QString error = Run(Python(), {QStringLiteral("-c"), QString::fromLatin1(kVerifier), file,
                                                          dkimsign::DnsName(key), dkimsign::DnsRecord(key)},
                              &out);
    return error.isEmpty() ? QString::fromLatin1(out.trimmed()) : error;
}

// A message as the client and the send job write it: header buffers (the job appends lines to
// some), each through the client's folding, and the body lines before dot-stuffing.
struct TMail
{
    QString From = QStringLiteral("News <news@example.com>");
    QString To = QStringLiteral("Readers <readers@example.com>");
    QString Subject = QStringLiteral("Issue 12");
    QStringList Body = {QStringLiteral("Dear reader,"), QString(), QStringLiteral(".a dotted line"),
                        QStringLiteral("Bye")};
    QString CharSet = QStringLiteral("iso-8859-1");
    QString TransferEncoding;
    QString ListUnsubscribe;
    QString ContentType; // the whole value; empty: text/plain in CharSet

    QStringList Headers() const
    {
        QString contentType = ContentType.isEmpty()
            ? QStringLiteral("Content-Type: text/plain; charset=\"%1\"").arg(CharSet)
            : QStringLiteral("Content-Type: ") + ContentType;
        if (!TransferEncoding.isEmpty())
            contentType += QStringLiteral("\r\nContent-Transfer-Encoding: ") + TransferEncoding;
        QString date = QStringLiteral("Date: Tue, 8 Dec 2026 03:00:00 +0000\r\nMessage-ID: <1.2@example.com>");
        if (!ListUnsubscribe.isEmpty())
            date += QStringLiteral("\r\nList-Unsubscribe: ") + ListUnsubscribe;
        QStringList out;
        for (const QString& h : {QStringLiteral("From: ") + TCustomSmtpClient::FoldValue(From, true),
                                 QStringLiteral("To: ") + TCustomSmtpClient::FoldValue(To, true),
                                 QStringLiteral("Subject: ") + TCustomSmtpClient::FoldValue(Subject, false)
                                     + QStringLiteral("\r\nX-Mailer: Quorvel"),
                                 QStringLiteral("Mime-Version: 1.0"), contentType, date})
            out << TCustomSmtpClient::SanitizeHeader(h);
        return out;
    }
};

QByteArray Wire(const QString& signature, const QStringList& headers, const QStringList& body)
{
    QByteArray out = signature.toLatin1() + "\r\n";
    for (const QString& h : headers)
        out += h.toLatin1() + "\r\n";
    out += "\r\n";
    for (const QString& line : body)
        out += line.toLatin1() + "\r\n";
    return out;
}

// The value of a tag of a DKIM-Signature header, white space removed.
QString Tag(const QString& signature, const QString& tag)
{
    QString flat = signature.mid(signature.indexOf(u':') + 1);
    flat.remove(QRegularExpression(QStringLiteral("\\s")));
    for (const QString& part : flat.split(u';'))
        if (part.startsWith(tag + u'='))
            return part.mid(tag.size() + 1);
    return {};
}

} // namespace

using TChange = std::function<void(QStringList& headers, QStringList& body)>;
Q_DECLARE_METATYPE(TChange)

class TestDkim : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TDkimSigner m_key;

    QString KeyFile(const QString& name, const QStringList& genpkeyArgs)
    {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path)) {
            const QString error = Run(QStringLiteral("openssl"), QStringList{QStringLiteral("genpkey")} + genpkeyArgs
                                                                     + QStringList{QStringLiteral("-out"), path});
            if (!error.isEmpty())
                qWarning("%s", qPrintable(error));
        }
        return path;
    }
    QString RsaKey(int bits)
    {
        return KeyFile(QStringLiteral("rsa%1.pem").arg(bits),
                       {QStringLiteral("-algorithm"), QStringLiteral("RSA"), QStringLiteral("-pkeyopt"),
                        QStringLiteral("rsa_keygen_bits:%1").arg(bits)});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        QVERIFY2(dkimsign::MakeSigner(testutil::readAll(RsaKey(2048)), QStringLiteral("example.com"), QStringLiteral("news"),
                                      m_key, error),
                 qPrintable(error));
        QCOMPARE(m_key.KeyBits, 2048);
        REQUIRE_PEER(!Python().isEmpty(), QStringLiteral("python3-dkim is not installed"));
    }

    // Every kind of message the program sends verifies, with exactly the wanted headers signed.
    void signedMessageVerifies_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("text");
        QTest::addColumn<QString>("listUnsubscribe");
        const QStringList plain = {QStringLiteral("Dear reader,"), QString(), QStringLiteral(".a dotted line"),
                                   QStringLiteral("  indented   and spaced  "), QStringLiteral("Bye"), QString(),
                                   QString()};
        QTest::newRow("plain 7-bit") << QStringLiteral("Issue 12") << QStringLiteral("readers@example.com") << plain
                                     << QString();
        QTest::newRow("8-bit text, quoted-printable")
            << QStringLiteral("Grüße aus Köln") << QStringLiteral("Jürgen <j@example.com>")
            << QStringList{QStringLiteral("Grüße, liebe Leserin – 5 € Rabatt"), QStringLiteral("Zeile mit Tab\tund Ende "),
                           QString(QChar(0x4e2d)) + QStringLiteral(" 日本語"), QStringLiteral(".Punkt")}
            << QString();
        QStringList many;
        for (int i = 0; i < 40; ++i)
            many << QStringLiteral("Reader %1 <reader%1@example.com>").arg(i);
        QTest::newRow("long folded Subject and To")
            << QStringLiteral("A very long subject ").repeated(12) + QStringLiteral("with Ümlauts at the end")
            << many.join(QStringLiteral(", ")) << plain << QString();
        QTest::newRow("List-Unsubscribe")
            << QStringLiteral("Issue 13") << QStringLiteral("undisclosed-recipients:;") << plain
            << msgenc::ListUnsubscribe(true, QStringLiteral("news@example.com"), QStringLiteral("UNSUB"), true,
                                       QStringLiteral("leave@example.com"));
        QTest::newRow("empty body") << QStringLiteral("Nothing") << QStringLiteral("readers@example.com")
                                    << QStringList() << QString();
        QTest::newRow("body line holding line breaks")
            << QStringLiteral("Breaks") << QStringLiteral("readers@example.com")
            << QStringList{QStringLiteral("one\r\ntwo\nthree"), QStringLiteral("four")} << QString();
    }
    void signedMessageVerifies()
    {
        QFETCH(QString, subject);
        QFETCH(QString, to);
        QFETCH(QStringList, text);
        QFETCH(QString, listUnsubscribe);
        TMail m;
        m.Subject = msgenc::EncodeWords(subject);
        m.To = msgenc::EncodeAddressList(to);
        m.ListUnsubscribe = listUnsubscribe;
        const msgenc::TBody body = msgenc::EncodeBody(text);
        m.Body = body.Lines;
        m.CharSet = body.CharSet;
        m.TransferEncoding = body.TransferEncoding;
        const QStringList headers = m.Headers();
        QString error;
        const QString sig = dkimsign::Sign(m_key, headers, m.Body, &error);
        QVERIFY2(!sig.isEmpty(), qPrintable(error));
        QVERIFY(sig.startsWith(QLatin1String("DKIM-Signature: ")));
        for (const QString& line : sig.split(QStringLiteral("\r\n")))
            QVERIFY2(line.size() <= 78 && !line.contains(u'\n') && !line.contains(u'\r'), qPrintable(line));
        QCOMPARE(Tag(sig, QStringLiteral("a")), QStringLiteral("rsa-sha256"));
        QCOMPARE(Tag(sig, QStringLiteral("c")), QStringLiteral("relaxed/relaxed"));
        QCOMPARE(Tag(sig, QStringLiteral("d")), QStringLiteral("example.com"));
        QCOMPARE(Tag(sig, QStringLiteral("s")), QStringLiteral("news"));
        QSet<QString> want = {QStringLiteral("from"),         QStringLiteral("to"),          QStringLiteral("subject"),
                              QStringLiteral("date"),         QStringLiteral("message-id"),  QStringLiteral("mime-version"),
                              QStringLiteral("content-type")};
        if (!m.TransferEncoding.isEmpty())
            want << QStringLiteral("content-transfer-encoding");
        if (!listUnsubscribe.isEmpty())
            want << QStringLiteral("list-unsubscribe");
        const QStringList signedNames = Tag(sig, QStringLiteral("h")).toLower().split(u':');
        QCOMPARE(QSet<QString>(signedNames.cbegin(), signedNames.cend()), want);
        QCOMPARE(Verify(Wire(sig, headers, m.Body), m_key, m_dir), QStringLiteral("pass"));
    }

    // A MIME body with an HTML part signs like any other text.
    void multipartMessageVerifies()
    {
        TMail m;
        m.ContentType = QStringLiteral("multipart/alternative;\r\n\tboundary=\"=_b1\"");
        m.Body = {QStringLiteral("--=_b1"), QStringLiteral("Content-Type: text/plain; charset=\"utf-8\""),
                  QStringLiteral("Content-Transfer-Encoding: quoted-printable"), QString(),
                  QStringLiteral("Gr=C3=BC=C3=9Fe"), QString(), QStringLiteral("--=_b1"),
                  QStringLiteral("Content-Type: text/html; charset=\"utf-8\""),
                  QStringLiteral("Content-Transfer-Encoding: quoted-printable"), QString(),
                  QStringLiteral("<!DOCTYPE html><html lang=3D\"de\"><body><p style=3D\"color:#c00\">Gr=C3=BC=C3=9Fe</p>"),
                  QStringLiteral("</body></html>"), QString(), QStringLiteral("--=_b1--")};
        const QStringList headers = m.Headers();
        QString error;
        const QString sig = dkimsign::Sign(m_key, headers, m.Body, &error);
        QVERIFY2(!sig.isEmpty(), qPrintable(error));
        QCOMPARE(Verify(Wire(sig, headers, m.Body), m_key, m_dir), QStringLiteral("pass"));
    }

    // The relaxed forms of RFC 6376's own example (3.4.5) and the edges of the body's end.
    void relaxedCanonicalisation_data()
    {
        QTest::addColumn<bool>("header");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("canonical");
        QTest::newRow("header A") << true << QByteArray("A: X") << QByteArray("a:X\r\n");
        QTest::newRow("header B, folded") << true << QByteArray("B : Y\t\r\n\tZ  ") << QByteArray("b:Y Z\r\n");
        QTest::newRow("body of the example") << false << QByteArray(" C \r\nD \t E\r\n\r\n\r\n")
                                             << QByteArray(" C\r\nD E\r\n");
        QTest::newRow("blank line inside the body stays") << false << QByteArray("a\r\n \t\r\nb\r\n")
                                                          << QByteArray("a\r\n\r\nb\r\n");
        QTest::newRow("only empty lines") << false << QByteArray("\r\n  \r\n\r\n") << QByteArray();
        QTest::newRow("no final line break") << false << QByteArray("end") << QByteArray("end\r\n");
    }
    void relaxedCanonicalisation()
    {
        QFETCH(bool, header);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, canonical);
        QCOMPARE(header ? dkimsign::RelaxedHeader(input) : dkimsign::RelaxedBody(input), canonical);
    }

    // Whatever a relay may do under relaxed canonicalisation still verifies; any change to
    // the text or a signed header does not.
    void changedAfterSigning_data()
    {
        QTest::addColumn<TChange>("change");
        QTest::addColumn<QString>("result");
        using F = TChange;
        QTest::newRow("unchanged") << F([](QStringList&, QStringList&) {}) << QStringLiteral("pass");
        QTest::newRow("a word of the text") << F([](QStringList&, QStringList& b) { b[0].replace(u'r', u'R'); })
                                            << QStringLiteral("fail");
        QTest::newRow("a line added to the text") << F([](QStringList&, QStringList& b) { b << QStringLiteral("P.S."); })
                                                  << QStringLiteral("fail");
        QTest::newRow("dot-stuffing left in") << F([](QStringList&, QStringList& b) { b[2].prepend(u'.'); })
                                              << QStringLiteral("fail");
        QTest::newRow("the Subject")
            << F([](QStringList& h, QStringList&) { h[2].replace(QLatin1String("12"), QLatin1String("13")); })
            << QStringLiteral("fail");
        QTest::newRow("the To") << F([](QStringList& h, QStringList&) { h[1] = QStringLiteral("To: x@example.com"); })
                                << QStringLiteral("fail");
        QTest::newRow("a second From added")
            << F([](QStringList& h, QStringList&) { h.prepend(QStringLiteral("From: evil@example.net")); })
            << QStringLiteral("fail");
        QTest::newRow("header refolded, name case changed")
            << F([](QStringList& h, QStringList&) { h[2].replace(QLatin1String("Subject: Issue"), QLatin1String("SUBJECT:\r\n  Issue")); })
            << QStringLiteral("pass");
        QTest::newRow("trailing blanks and empty lines added to the text")
            << F([](QStringList&, QStringList& b) {
                   b[0] += QStringLiteral("  \t");
                   b << QString() << QString();
               })
            << QStringLiteral("pass");
        QTest::newRow("an unsigned header added")
            << F([](QStringList& h, QStringList&) { h << QStringLiteral("Received: from relay"); })
            << QStringLiteral("pass");
    }
    void changedAfterSigning()
    {
        QFETCH(TChange, change);
        QFETCH(QString, result);
        const TMail m;
        QStringList headers = m.Headers();
        QStringList body = m.Body;
        QString error;
        const QString sig = dkimsign::Sign(m_key, headers, body, &error);
        QVERIFY2(!sig.isEmpty(), qPrintable(error));
        change(headers, body);
        QCOMPARE(Verify(Wire(sig, headers, body), m_key, m_dir), result);
    }

    void addressDomain_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("domain");
        QTest::newRow("plain") << QStringLiteral("news@Example.COM") << QStringLiteral("example.com");
        QTest::newRow("named") << QStringLiteral("\"News, Weekly\" <news@sub.example.com>") << QStringLiteral("sub.example.com");
        QTest::newRow("@ in the name") << QStringLiteral("a@b <news@example.org>") << QStringLiteral("example.org");
        QTest::newRow("no address") << QStringLiteral("News") << QString();
    }
    void addressDomain()
    {
        QFETCH(QString, from);
        QFETCH(QString, domain);
        QCOMPARE(dkimsign::AddressDomain(from), domain);
    }

    // A section that cannot be used is an error (the send stops), never a quietly unsigned message.
    void settings_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("fromDomain");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("domain");
        QTest::newRow("complete") << QStringLiteral("[DKIM example.com]\nSelector=news\nKeyFile=k.pem\n")
                                  << QStringLiteral("example.com") << true << QString() << QStringLiteral("example.com");
        QTest::newRow("section name in other case")
            << QStringLiteral("[dkim EXAMPLE.com]\nSelector=news\nKeyFile=k.pem\n") << QStringLiteral("Example.COM")
            << true << QString() << QStringLiteral("example.com");
        QTest::newRow("other domain: no section")
            << QStringLiteral("[DKIM example.com]\nSelector=news\nKeyFile=k.pem\n") << QStringLiteral("example.org")
            << false << QString() << QString();
        QTest::newRow("parent domain")
            << QStringLiteral("[DKIM news.example.com]\nSelector=s1\nKeyFile=k.pem\nDomain=Example.com\n")
            << QStringLiteral("news.example.com") << true << QString() << QStringLiteral("example.com");
        QTest::newRow("foreign domain")
            << QStringLiteral("[DKIM example.com]\nSelector=s1\nKeyFile=k.pem\nDomain=notexample.com\n")
            << QStringLiteral("example.com") << true
            << QStringLiteral("Domain 'notexample.com' in [DKIM example.com] is neither example.com nor a parent domain of it")
            << QStringLiteral("notexample.com");
        QTest::newRow("no selector") << QStringLiteral("[DKIM example.com]\nKeyFile=k.pem\n")
                                     << QStringLiteral("example.com") << true
                                     << QStringLiteral("No Selector in [DKIM example.com]") << QStringLiteral("example.com");
        QTest::newRow("selector with a tag in it")
            << QStringLiteral("[DKIM example.com]\nSelector=news; t=y\nKeyFile=k.pem\n") << QStringLiteral("example.com")
            << true << QStringLiteral("Invalid Selector 'news; t=y' in [DKIM example.com]") << QStringLiteral("example.com");
        QTest::newRow("no key file") << QStringLiteral("[DKIM example.com]\nSelector=news\n")
                                     << QStringLiteral("example.com") << true
                                     << QStringLiteral("No KeyFile in [DKIM example.com]") << QStringLiteral("example.com");
    }
    void settings()
    {
        QFETCH(QString, section);
        QFETCH(QString, fromDomain);
        QFETCH(bool, present);
        QFETCH(QString, error);
        QFETCH(QString, domain);
        const QString path = m_dir.filePath(QStringLiteral("settings.ini"));
        QVERIFY(testutil::writeAll(path, section.toLatin1()));
        const TDkimSettings s = dkimsign::Load(TIniFile(path), fromDomain, m_dir.path() + u'/');
        QCOMPARE(s.Present, present);
        QCOMPARE(s.Error, error);
        QCOMPARE(s.Domain, domain);
        if (present && section.contains(QLatin1String("KeyFile=")))
            QCOMPARE(s.KeyPath, m_dir.filePath(QStringLiteral("k.pem")));
        // What is saved reads back the same.
        if (present && error.isEmpty()) {
            TIniFile ini(m_dir.filePath(QStringLiteral("saved.ini")));
            dkimsign::Save(ini, s);
            const TDkimSettings back = dkimsign::Load(ini, fromDomain, m_dir.path() + u'/');
            QCOMPARE(back.Selector, s.Selector);
            QCOMPARE(back.Domain, s.Domain);
            QCOMPARE(back.KeyPath, s.KeyPath);
        }
    }

    // A key that cannot be read or used stops the send before it connects: no archive, no
    // message, a reason that names the file.
    void unusableKeyStopsTheSend_data()
    {
        QTest::addColumn<QString>("keyFile");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("absent.pem")) << QStringLiteral("cannot be read");
        const QString text = m_dir.filePath(QStringLiteral("text.pem"));
        testutil::writeAll(text, "-----BEGIN PRIVATE KEY-----\nnot base64 at all\n-----END PRIVATE KEY-----\n");
        QTest::newRow("not a key") << text << QStringLiteral("not a private key in PEM form");
        QTest::newRow("public key only") << [this] {
            const QString pub = m_dir.filePath(QStringLiteral("public.pem"));
            Run(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), RsaKey(2048),
                                            QStringLiteral("-pubout"), QStringLiteral("-out"), pub});
            return pub;
        }() << QStringLiteral("not a private key in PEM form");
        QTest::newRow("EC key") << KeyFile(QStringLiteral("ec.pem"), {QStringLiteral("-algorithm"), QStringLiteral("EC"),
                                                                     QStringLiteral("-pkeyopt"),
                                                                     QStringLiteral("ec_paramgen_curve:P-256")})
                                << QStringLiteral("not an RSA key");
        QTest::newRow("512-bit RSA") << RsaKey(512) << QStringLiteral("a 512-bit key");
        QTest::newRow("passphrase") << KeyFile(QStringLiteral("locked.pem"),
                                               {QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                                                QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:1024"),
                                                QStringLiteral("-aes-128-cbc"), QStringLiteral("-pass"),
                                                QStringLiteral("pass:secret")})
                                    << QStringLiteral("protected by a passphrase");
    }
    void unusableKeyStopsTheSend()
    {
        QFETCH(QString, keyFile);
        QFETCH(QString, why);
        TAiosmtpdServer server;
        START_PEER(server);
        TJobFixture f;
        f.client.SetPort(QString::number(server.Port()));
        TSendRequest rq = f.Request(1);
        rq.ArchiveFolder = f.dir.filePath(QStringLiteral("Sent Mail/"));
        rq.ArchiveSubject = QStringLiteral("Issue");
        rq.ArchiveText = QStringLiteral("Hello");
        rq.Dkim.Present = true;
        rq.Dkim.FromDomain = rq.Dkim.Domain = QStringLiteral("example.com");
        rq.Dkim.Selector = QStringLiteral("news");
        rq.Dkim.KeyFile = rq.Dkim.KeyPath = keyFile;
        const TSendSummary summary = f.job.Run(rq);
        QCOMPARE(summary.End, TSendEnd::NothingSent);
        QVERIFY(!summary.Connected);
        QVERIFY2(summary.Reason.contains(keyFile) && summary.Reason.contains(why)
                     && summary.Reason.endsWith(QLatin1String("; nothing was sent")),
                 qPrintable(summary.Reason));
        QVERIFY(!QDir(rq.ArchiveFolder).exists());
        QVERIFY(server.Messages().isEmpty());
    }

    // Real sends: what the private Postfix stored in its Maildir verifies, received headers
    // and all; the From domain without a section goes out unsigned.
    void sentThroughPostfixVerifies_data()
    {
        QTest::addColumn<QStringList>("text");
        QTest::addColumn<QString>("listUnsubscribe");
        QTest::addColumn<QString>("kind"); // "plain", "personal" (a message each), "formatted" (HTML and text)
        const QStringList dotted{QStringLiteral("Dear reader,"), QStringLiteral(".a dotted line"), QStringLiteral(".."),
                                 QStringLiteral("Bye")};
        QTest::newRow("plain") << dotted << QString() << "plain";
        QTest::newRow("8-bit with List-Unsubscribe")
            << QStringList{QStringLiteral("Grüße – 5 €"), QStringLiteral(".Punkt"), QString()}
            << QStringLiteral("<mailto:news@sender.example?subject=UNSUB>") << "plain";
        QTest::newRow("personalised") << dotted << QString() << "personal";
        QTest::newRow("formatted") << dotted << QString() << "formatted";
    }
    void sentThroughPostfixVerifies()
    {
        QFETCH(QStringList, text);
        QFETCH(QString, listUnsubscribe);
        QFETCH(QString, kind);
        if (!mailpeers::IsRoot())
            QSKIP("the private Postfix needs root");
        TPostfixServer postfix;
        START_PEER(postfix);
        TJobFixture f;
        f.client.SetPort(QString::number(postfix.Port()));
        const QString ini = f.dir.filePath(QStringLiteral("Quorvel.ini"));
        const QString section = QStringLiteral("[DKIM sender.example]\nSelector=s2026\nKeyFile=%1\n").arg(RsaKey(2048));
        QVERIFY(testutil::writeAll(ini, section.toLatin1()));

        TSendRequest rq;
        rq.Server = QStringLiteral("127.0.0.1");
        rq.Sender = QStringLiteral("news@sender.example");
        rq.HdrFrom = QStringLiteral("News <news@sender.example>");
        rq.HdrTo = QStringLiteral("undisclosed-recipients:;");
        rq.HdrSubject = msgenc::EncodeWords(QStringLiteral("Ausgabe für Dezember"));
        rq.Mailer = QStringLiteral("X-Mailer: Quorvel");
        rq.ListUnsubscribe = listUnsubscribe;
        const msgenc::TBody body = msgenc::EncodeBody(text);
        rq.BodyLines = body.Lines;
        rq.CharSet = body.CharSet;
        rq.TransferEncoding = body.TransferEncoding;
        const QString a = QStringLiteral("one@") + TPostfixServer::Domain();
        const QString b = QStringLiteral("two@") + TPostfixServer::Domain();
        rq.Recipients = {a, b};
        if (kind == QLatin1String("personal")) {
            rq.MessageFor = [&](int i) {
                const msgenc::TBody own = msgenc::EncodeBody(QStringList{QStringLiteral("Dear reader %1,").arg(i)} + text.mid(1));
                return TMessageParts{rq.Recipients[i], QStringLiteral("For reader %1").arg(i), own.CharSet,
                                     own.TransferEncoding, own.Lines};
            };
        } else if (kind == QLatin1String("formatted")) {
            const htmlmail::TMime mime = htmlmail::Compose(
                text, {QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><body><p>Bye</p></body></html>"), {}});
            rq.ContentType = mime.ContentType;
            rq.TransferEncoding = mime.TransferEncoding;
            rq.BodyLines = mime.BodyLines;
        }
        rq.LogFolder = f.dir.path() + u'/';
        rq.Dkim = dkimsign::Load(TIniFile(ini), dkimsign::AddressDomain(rq.HdrFrom), f.dir.path() + u'/');
        QVERIFY(rq.Dkim.Present);
        const TSendSummary summary = f.job.Run(rq);
        QCOMPARE(summary.End, TSendEnd::Sent);
        QString error;
        QVERIFY2(postfix.WaitForQueueEmpty(60000, &error), qPrintable(error));

        TDkimSigner key;
        QVERIFY(dkimsign::LoadSigner(rq.Dkim, key, error));
        for (const QString& to : {a, b}) {
            const QList<QByteArray> got = postfix.Messages(to);
            QCOMPARE(got.size(), 1);
            QByteArray stored = got[0];
            QVERIFY(stored.contains("\nDKIM-Signature: v=1;"));
            if (kind == QLatin1String("personal"))
                QVERIFY(stored.contains("\nSubject: For reader " + QByteArray(to == a ? "0" : "1")));
            if (kind == QLatin1String("formatted"))
                QVERIFY(stored.contains("multipart/alternative") && stored.contains("<p>Bye</p>"));
            stored.replace("\n", "\r\n");
            QCOMPARE(Verify(stored, key, m_dir), QStringLiteral("pass"));
            // The same message with its text changed in the mailbox no longer does.
            QByteArray tampered = stored;
            tampered.replace("sender.example?subject", "sender.example?subjekt");
            tampered.replace("Bye", "Bye!");
            tampered.replace("=E2=82=AC", "EUR");
            QVERIFY(tampered != stored);
            QCOMPARE(Verify(tampered, key, m_dir), QStringLiteral("fail"));
        }

        // Another From domain: no section, no signature.
        rq.HdrFrom = rq.Sender = QStringLiteral("news@other.example");
        rq.Dkim = dkimsign::Load(TIniFile(ini), dkimsign::AddressDomain(rq.HdrFrom), f.dir.path() + u'/');
        QVERIFY(!rq.Dkim.Present);
        rq.Recipients = {a};
        QCOMPARE(f.job.Run(rq).End, TSendEnd::Sent);
        QVERIFY2(postfix.WaitForQueueEmpty(60000, &error), qPrintable(error));
        const QList<QByteArray> got = postfix.Messages(a);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].contains("DKIM-Signature:") + got[1].contains("DKIM-Signature:"), 1);
    }
};

QTEST_MAIN(TestDkim)
#include "tst_dkim.moc"
