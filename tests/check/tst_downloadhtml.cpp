// SPDX-License-Identifier: MIT
// The page fetcher and its download service against a real HTTP server on 127.0.0.1.
#include "curldownloadservice.h"
#include "downloadhtml.h"
#include "fetchnow.h"
#include "korvaneversion.h"
#include "responsegate.h"
#include "statewords.h"
#include "strip.h"
#include "testserver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <brotli/encode.h>
#include <curl/curl.h>
#include <zlib.h>
#include <zstd.h>

#include <atomic>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

QByteArray gzip(const QByteArray& data)
{
    z_stream stream{};
    // 16 + 15 window bits: a gzip wrapper rather than zlib's own.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray brotli(const QByteArray& data)
{
    QByteArray out(qsizetype(BrotliEncoderMaxCompressedSize(size_t(data.size()))), '\0');
    size_t size = size_t(out.size());
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                          size_t(data.size()), reinterpret_cast<const uint8_t*>(data.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.truncate(qsizetype(size));
    return out;
}

QByteArray zstd(const QByteArray& data)
{
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(data.size()))), '\0');
    out.truncate(qsizetype(
        ZSTD_compress(out.data(), size_t(out.size()), data.data(), size_t(data.size()), 3)));
    return out;
}

const QByteArray GoodPage = "<html><head><title>Fish</title></head>\r\n"
                            "<body><p>Fish &amp; Chips</p>  <p>today</p></body></html>";

// A download service that reports success without leaving any file: the fetcher then meets a
// file it cannot read.
class LyingDownloadService final : public DownloadService
{
protected:
    void start(const QByteArray&, const QString&, Done end) override { end(true); }
    void cancel() override {}
};

// What was logged under "korvane.fetch" since catchFetchLog(), which gives the handler before.
QStringList fetchLog;
QtMessageHandler catchFetchLog()
{
    fetchLog.clear();
    return qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (context.category && QByteArrayView(context.category) == "korvane.fetch")
                fetchLog << text;
        });
}

} // namespace

Q_DECLARE_METATYPE(DownloadLimits)

class TestDownloadHtml : public QObject
{
    Q_OBJECT

    TestServer m_server;
    // Another host for the page after a failing one.
    TestServer m_other;
    RefusingPort m_closed;
    ClosingPort m_closing;
    // Takes a request, then closes without an answer.
    ClosingPort m_hangingUp{true};
    // Redirects and closes the connection with its answer.
    TestServer m_closingRedirects;
    QTemporaryDir m_dir;
    std::atomic<int> m_stallMs{0};
    ResponseGate m_gate;
    httplib::Headers m_lastHeaders;
    std::mutex m_lock;
    std::vector<int> m_clientPorts;

    QString tempFile() const { return temporaryDownloadPath(m_dir.path()); }

    // Limits as usual, with the test servers' certificates trusted and https remembered in
    // `memory`.
    static DownloadLimits trustingTheTestCa(const QString& memory = {})
    {
        DownloadLimits limits;
        limits.trustedCertificates = testCaCertificates();
        limits.httpsMemoryDirectory = memory;
        return limits;
    }

    void serve(const std::string& path, int status, const std::string& body,
               const std::string& type = "text/html")
    {
        serve(path, status, body, type, m_server);
    }

    static void serve(const std::string& path, int status, const std::string& body,
                      const std::string& type, TestServer& server)
    {
        server.http().Get(path, [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, type);
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The fetch log says why in the window's words.
        setFetchFailureWords(fetchFailureText);
        QVERIFY(m_dir.isValid());
        serve("/good", 200, GoodPage.toStdString());
        serve("/nineteen", 200, "<p>x</p>abcdefghijk");
        serve("/twenty", 200, "<p>x</p>abcdefghijkl");
        serve("/has404", 200, "<html><body><img src=\"logo404.png\">Healthy page</body></html>");
        serve("/unresolved", 200, "<html><body>Unable to resolve the host name</body></html>");
        serve("/unresolved-lower", 200, "<html><body>unable to resolve the host name</body>");
        serve("/empty", 200, "");
        serve("/no-markup", 200, "plain words without any markup at all");
        serve("/missing", 404, "<html><body>Sorry, this page is not here at all</body></html>");
        serve("/broken", 500, "<html><body>Internal trouble, try again later please</body></html>");
        serve("/big", 200, std::string(5000, 'x'));
        serve("/with space", 200, GoodPage.toStdString());
        using Packer = QByteArray (*)(const QByteArray&);
        for (const auto& [encoding, pack] :
             {std::pair<std::string, Packer>{"gzip", gzip}, {"br", brotli}, {"zstd", zstd}}) {
            m_server.http().Get(
                "/" + encoding, [=](const httplib::Request&, httplib::Response& res) {
                    const QByteArray packed = pack(GoodPage);
                    res.set_header("Content-Encoding", encoding);
                    res.set_content(packed.constData(), size_t(packed.size()), "text/html");
                });
        }
        m_server.http().Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html",
                                             [](size_t offset, httplib::DataSink& sink) {
                                                 if (offset >= 5000) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 const std::string chunk(500, 'y');
                                                 sink.write(chunk.data(), chunk.size());
                                                 return true;
                                             });
        });
        m_server.http().Get(R"(/hop/(\d+))",
                            [this](const httplib::Request& req, httplib::Response& res) {
                                const int left = std::stoi(req.matches[1]);
                                if (left == 0)
                                    res.set_content(GoodPage.toStdString(), "text/html");
                                else
                                    res.set_redirect("/hop/" + std::to_string(left - 1));
                            });
        m_server.http().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        m_server.http().Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1/x");
        });
        m_server.http().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_stallMs.load()));
            res.set_content(GoodPage.toStdString(), "text/html");
        });
        // The request target exactly as it arrived, in a page of its own.
        m_server.http().Get(
            "/echo-target", [](const httplib::Request& req, httplib::Response& res) {
                res.set_content("<html><body><p>" + req.target + "</p></body></html>", "text/html");
            });
        m_server.http().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            m_gate.wait();
            res.set_content(GoodPage.toStdString(), "text/html");
        });
        m_server.http().Get("/whoami", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_lock);
            m_lastHeaders = req.headers;
            m_clientPorts.push_back(req.remote_port);
            res.set_content(GoodPage.toStdString(), "text/html");
        });
        m_server.start();
        serve("/good", 200, GoodPage.toStdString(), "text/html", m_other);
        m_other.start();
        const std::pair<const char*, QByteArray> redirects[] = {
            {"/to-final", "/final"},
            {"/to-refusing", m_closed.url("/")},
            {"/to-localhost", "http://localhost:" + QByteArray::number(m_other.port()) + "/good"}};
        for (const auto& [path, target] : redirects) {
            m_closingRedirects.http().Get(
                path, [target](const httplib::Request&, httplib::Response& res) {
                    res.status = 302;
                    res.set_header("Location", target.toStdString());
                    res.set_header("Connection", "close");
                });
        }
        serve("/final", 200, GoodPage.toStdString(), "text/html", m_closingRedirects);
        m_closingRedirects.start();
    }

    void init() { QFile::remove(tempFile()); }

    // An option this libcurl refuses (here a redirect limit it cannot take) fails the download
    // instead of letting it go ahead without. Why a download failed is logged under
    // "korvane.fetch", which says nothing unless asked to.
    void refusedOptionFailsTheDownloadAndSaysWhy()
    {
        const QtMessageHandler previous = catchFetchLog();
        const QStringList& logged = fetchLog;
        QVERIFY(!downloadNow(CurlDownloadService(), m_server.url("/missing"), tempFile()));
        QVERIFY(logged.isEmpty());

        QLoggingCategory::setFilterRules(QStringLiteral("korvane.fetch=true"));
        DownloadLimits limits;
        limits.maxRedirects = -2;
        const bool refused =
            !downloadNow(CurlDownloadService(limits), m_server.url("/good"), tempFile());
        const bool missing =
            !downloadNow(CurlDownloadService(), m_server.url("/missing"), tempFile());
        // A password in the address never reaches a log, which users paste into bug reports.
        QVERIFY(!downloadNow(CurlDownloadService(),
                             "http://me:s3cret@" + m_closed.url("/").mid(7) + "?x=@", tempFile()));
        QLoggingCategory::setFilterRules({});
        qInstallMessageHandler(previous);

        QVERIFY(refused);
        QVERIFY(missing);
        QVERIFY(!QFile::exists(tempFile()));
        QCOMPARE(logged.size(), 3);
        QVERIFY2(logged[0].contains("MAXREDIRS"), qPrintable(logged[0]));
        QVERIFY2(logged[1].contains("404"), qPrintable(logged[1]));
        QVERIFY2(logged[2].startsWith("http://me:***@127.0.0.1:") && !logged[2].contains("s3cret"),
                 qPrintable(logged[2]));
    }

    // A page's address is parsed once for its turn, here by the look-ahead: the fetcher's own
    // log line still hides its password, and an address that is none fails as it always did.
    void addressParsedAheadServesTheWholeTurn()
    {
        const QByteArray site = m_server.url("/nineteen").mid(7),
                         secret = "http://me:s3cret@" + site;
        CurlDownloadService service;
        PageFetcher fetcher(service, tempFile());
        fetcher.lookAhead({secret, "http://", "http://dead..example/"});
        const QtMessageHandler previous = catchFetchLog();
        QLoggingCategory::setFilterRules(QStringLiteral("korvane.fetch=true"));
        fetchNow(fetcher, secret);
        const std::optional<QByteArray> none = fetchNow(fetcher, "http://");
        QLoggingCategory::setFilterRules({});
        qInstallMessageHandler(previous);
        QCOMPARE(fetchLog,
                 QStringList({"http://me:***@" + site + ": The page is too short: 19 bytes",
                              "http://: Not a valid address (No host part in the URL)"}));
        QCOMPARE(none, std::optional<QByteArray>(""));
        QCOMPARE(fetchFailureText(fetcher.failure()), QStringLiteral("Not a valid address"));
        QCOMPARE(fetchNow(fetcher, "http://dead..example/"), std::optional<QByteArray>(""));
        QCOMPARE(fetchFailureText(fetcher.failure()),
                 QStringLiteral("No such host: dead..example"));
    }

    void pageText_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("good page") << QByteArray("/good") << ReduceHtml(GoodPage);
        QTest::newRow("19 bytes is an error page") << QByteArray("/nineteen") << QByteArray();
        QTest::newRow("20 bytes passes") << QByteArray("/twenty") << QByteArray("xabcdefghijkl");
        QTest::newRow("404 in a good page is measured")
            << QByteArray("/has404") << QByteArray("Healthy page");
        QTest::newRow("Unable to resolve in a good page is measured")
            << QByteArray("/unresolved") << QByteArray("Unable to resolve the host name");
        QTest::newRow("unable to resolve, other case")
            << QByteArray("/unresolved-lower") << QByteArray("unable to resolve the host name");
        QTest::newRow("empty body") << QByteArray("/empty") << QByteArray();
        QTest::newRow("no markup reduces to nothing") << QByteArray("/no-markup") << QByteArray();
        QTest::newRow("redirect chain of 10") << QByteArray("/hop/10") << ReduceHtml(GoodPage);
        QTest::newRow("space typed in the address")
            << QByteArray("/with space") << ReduceHtml(GoodPage);
        QTest::newRow("space already encoded stays as it is")
            << QByteArray("/with%20space") << ReduceHtml(GoodPage);
        // As a browser sends them: "%20", never "+", which a server reads as a plus.
        QTest::newRow("space in the query is sent as %20")
            << QByteArray("/echo-target?q=fish chips") << QByteArray("/echo-target?q=fish%20chips");
        QTest::newRow("escapes in the query are kept")
            << QByteArray("/echo-target?q=a%2Bb c&r=%20")
            << QByteArray("/echo-target?q=a%2Bb%20c&r=%20");
    }

    void pageText()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, text);
        CurlDownloadService service;
        PageFetcher fetcher(service, tempFile());
        const std::optional<QByteArray> fetched =
            fetchNow(fetcher, m_server.url(path.toStdString()));
        QVERIFY(fetched.has_value());
        QCOMPARE(*fetched, text);
        // Read and deleted, whatever the page held.
        QVERIFY(!QFile::exists(tempFile()));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Most real pages come packed; the server sends them packed whatever the request says.
    void compressedPage_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<int>("libcurlFeature");
        QTest::newRow("gzip") << QByteArray("gzip") << CURL_VERSION_LIBZ;
        QTest::newRow("brotli") << QByteArray("br") << CURL_VERSION_BROTLI;
        QTest::newRow("zstd") << QByteArray("zstd") << CURL_VERSION_ZSTD;
    }

    void compressedPage()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(int, libcurlFeature);
        if (!(curl_version_info(CURLVERSION_NOW)->features & libcurlFeature))
            QSKIP("this libcurl cannot unpack it, so it does not ask for it");
        CurlDownloadService service;
        PageFetcher fetcher(service, tempFile());
        QCOMPARE(fetchNow(fetcher, m_server.url("/" + encoding.toStdString())),
                 ReduceHtml(GoodPage));
    }

    void failedDownloads_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<DownloadLimits>("limits");
        const DownloadLimits defaults;
        DownloadLimits small;
        small.maxBodyBytes = 1000;
        DownloadLimits impatient;
        impatient.transferTimeout = 500ms;
        QTest::newRow("status 404") << m_server.url("/missing") << defaults;
        QTest::newRow("status 500") << m_server.url("/broken") << defaults;
        QTest::newRow("11 redirects") << m_server.url("/hop/11") << defaults;
        QTest::newRow("redirect to file:") << m_server.url("/to-file") << defaults;
        QTest::newRow("redirect to ftp:") << m_server.url("/to-ftp") << defaults;
        // An empty label fails inside the C library, at once, with no query sent anywhere.
        QTest::newRow("host name that does not resolve")
            << QByteArray("http://dead..example/") << defaults;
        QTest::newRow("refused connection") << m_closed.url("/") << defaults;
        QTest::newRow("connection closed at once") << m_closing.url("/") << defaults;
        QTest::newRow("file: itself") << QByteArray("file:///etc/passwd") << defaults;
        QTest::newRow("ftp:") << QByteArray("ftp://127.0.0.1/x") << defaults;
        QTest::newRow("announced body over the limit") << m_server.url("/big") << small;
        QTest::newRow("chunked body over the limit") << m_server.url("/big-chunked") << small;
        DownloadLimits stallSensitive;
        stallSensitive.stallTime = 1s;
        QTest::newRow("transfer time-out") << m_server.url("/stall") << impatient;
        QTest::newRow("stalled transfer") << m_server.url("/stall") << stallSensitive;
        QTest::newRow("nothing but the scheme") << QByteArray("http://") << defaults;
        QTest::newRow("NUL byte inside the address")
            << m_server.url("/good") + QByteArray("\0/more", 6) << defaults;
    }

    void failedDownloads()
    {
        QFETCH(QByteArray, address);
        QFETCH(DownloadLimits, limits);
        m_stallMs = 3000;
        CurlDownloadService service(limits);
        PageFetcher fetcher(service, tempFile());
        // The failing page comes next in a run: its host is looked up and connected while the
        // page before it downloads. Neither that page nor the live one after it, on another
        // host, shows anything of it.
        const QByteArray before = m_server.url("/good");
        const QByteArray after = m_other.url("/good");
        fetcher.lookAhead({before, address, after});
        QCOMPARE(fetchNow(fetcher, before), ReduceHtml(GoodPage));

        // A file of that name from before stays exactly as it was.
        QFile previous(tempFile());
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("left from before");
        previous.close();
        const std::optional<QByteArray> fetched = fetchNow(fetcher, address);
        m_stallMs = 0;
        QCOMPARE(fetched, std::optional<QByteArray>(QByteArray()));
        QVERIFY(previous.open(QIODevice::ReadOnly));
        QCOMPARE(previous.readAll(), QByteArray("left from before"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"KVtemp.txt"});

        // Nothing of the failure reaches the next pages, which come whole as if they were first.
        QCOMPARE(fetchNow(fetcher, after), ReduceHtml(GoodPage));
        fetcher.lookAhead({});
        QCOMPARE(fetchNow(fetcher, m_server.url("/good")), ReduceHtml(GoodPage));
    }

    // Pages are fetched one after another: the next page's host is connected ahead, but its
    // request goes out only once the page before it is in.
    void nextRequestWaitsForThePageBefore_data()
    {
        QTest::addColumn<bool>("firstTls");
        QTest::addColumn<bool>("secondTls");
        QTest::newRow("http, then http") << false << false;
        QTest::newRow("https, then https") << true << true;
        QTest::newRow("http, then https") << false << true;
    }

    void nextRequestWaitsForThePageBefore()
    {
        QFETCH(bool, firstTls);
        QFETCH(bool, secondTls);
        TestServer first(firstTls), second(secondTls);
        std::mutex lock;
        QStringList arrivals;
        const auto note = [&](const char* what) {
            std::lock_guard guard(lock);
            arrivals << what;
        };
        first.http().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
            note("first asked");
            std::this_thread::sleep_for(150ms);
            res.set_content(GoodPage.toStdString(), "text/html");
            note("first answered");
        });
        second.http().Get("/page", [&](const httplib::Request&, httplib::Response& res) {
            note("second asked");
            res.set_content(GoodPage.toStdString(), "text/html");
        });
        first.start();
        second.start();
        CurlDownloadService service(trustingTheTestCa());
        PageFetcher fetcher(service, tempFile());
        fetcher.lookAhead({first.url("/slow"), second.url("/page")});
        QCOMPARE(fetchNow(fetcher, first.url("/slow")), ReduceHtml(GoodPage));
        QCOMPARE(fetchNow(fetcher, second.url("/page")), ReduceHtml(GoodPage));
        std::lock_guard guard(lock);
        QCOMPARE(arrivals, QStringList({"first asked", "first answered", "second asked"}));
    }

    // The page after a slow one on another host, whose connection is prepared while the slow
    // one downloads, and which the server then closes:
    // - its first answer closes it (Connection: close, as HTTP/1.0 servers do) and redirects:
    //   the socket libcurl opens for the next request may get the prepared one's number, and
    //   must not pass for connected;
    // - the server closes it, and then the fresh one too, as the request goes out: the page is
    //   fetched once more, and fails with what happened.
    void pagePreparedAheadWhoseConnectionCloses_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("redirect to the same server")
            << m_closingRedirects.url("/to-final") << ReduceHtml(GoodPage) << QString();
        QTest::newRow("redirect to a port that refuses")
            << m_closingRedirects.url("/to-refusing") << QByteArray()
            << "The server refused the connection";
        // libcurl gives "localhost" both ::1 and 127.0.0.1; the server listens on the second.
        QTest::newRow("redirect to a name with two addresses, the first refusing")
            << m_closingRedirects.url("/to-localhost") << ReduceHtml(GoodPage) << QString();
        QTest::newRow("closed before the answer, twice")
            << m_hangingUp.url("/") << QByteArray()
            << "The server closed the connection without an answer";
    }

    void pagePreparedAheadWhoseConnectionCloses()
    {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        m_stallMs = 200;
        CurlDownloadService service;
        PageFetcher fetcher(service, tempFile());
        fetcher.lookAhead({m_server.url("/stall"), address});
        fetchNow(fetcher, m_server.url("/stall"));
        m_stallMs = 0;
        QCOMPARE(fetchNow(fetcher, address), std::optional<QByteArray>(text));
        QCOMPARE(fetchFailureText(fetcher.failure()), reason);
        fetcher.lookAhead({});
    }

    // A site that sent Strict-Transport-Security is fetched over https from then on, also in a
    // later Korvane, even when the list names it with http.
    void hstsSiteIsFetchedOverHttps()
    {
        TestServer secure(true);
        secure.http().Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Strict-Transport-Security", "max-age=3600");
            res.set_content(GoodPage.toStdString(), "text/html");
        });
        secure.start();
        const QByteArray plain = "http://localhost:" + QByteArray::number(secure.port()) + "/page";
        QTemporaryDir memory;
        for (int start = 0; start < 2; ++start) {
            CurlDownloadService service(trustingTheTestCa(memory.path()));
            PageFetcher fetcher(service, tempFile());
            if (start == 0) {
                // Not yet known: http to a server that speaks only TLS gets nothing.
                QCOMPARE(fetchNow(fetcher, plain), std::optional<QByteArray>(""));
                QCOMPARE(fetchNow(fetcher, secure.url("/page")), ReduceHtml(GoodPage));
            }
            QCOMPARE(fetchNow(fetcher, plain), ReduceHtml(GoodPage));
        }
    }

    // A permanent redirect from http to the same path over https is remembered: later runs ask
    // the https address at once. When that fails before any answer, the http address is asked
    // in the same turn, and the redirect is forgotten.
    void rememberedRedirectFallsBackWhenHttpsFails()
    {
        QTemporaryDir memory;
        auto secure = std::make_unique<TestServer>(true);
        serve("/page", 200, GoodPage.toStdString(), "text/html", *secure);
        secure->start();
        TestServer plain;
        std::atomic<int> asked{0};
        plain.http().Get("/page", [&](const httplib::Request&, httplib::Response& res) {
            if (++asked == 1) {
                res.status = 301;
                res.set_header("Location", "https://localhost/page");
            } else {
                res.set_content(GoodPage.toStdString(), "text/html");
            }
        });
        plain.start();
        // The same site: the default ports of both schemes, led to the test servers.
        const QByteArray address = "http://localhost/page";
        DownloadLimits limits = trustingTheTestCa(memory.path());
        limits.connectTo = {"localhost:80:127.0.0.1:" + QByteArray::number(plain.port()),
                            "localhost:443:127.0.0.1:" + QByteArray::number(secure->port())};
        const auto fetch = [&] {
            CurlDownloadService service(limits);
            return [&] {
                PageFetcher fetcher(service, tempFile());
                return fetchNow(fetcher, address);
            }();
        };
        QCOMPARE(fetch(), ReduceHtml(GoodPage));
        QCOMPARE(fetch(), ReduceHtml(GoodPage));
        QCOMPARE(asked.load(), 1);
        secure.reset();
        QCOMPARE(fetch(), ReduceHtml(GoodPage));
        QCOMPARE(asked.load(), 2);
        QCOMPARE(fetch(), ReduceHtml(GoodPage));
        QCOMPARE(asked.load(), 3);
    }

    // What is remembered of sites never gives another page than the listed address gives now.
    // Each row teaches the memory, then fetches an address whose plain http server gives the
    // page (its first answer at /moved, /pw and /gone is a permanent redirect to https).
    void memoryGivesWhatTheListedAddressGives_data()
    {
        QTest::addColumn<QByteArrayList>("teach");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<int>("hoursLater");
        QTest::addColumn<QByteArray>("address");
        const QByteArray sts = "https://localhost/sts", page = "http://localhost/page";
        QTest::newRow("max-age=0 as the only entry")
            << QByteArrayList{sts, sts + "0"} << true << 0 << page;
        QTest::newRow("expiry while open") << QByteArrayList{sts} << false << 2 << page;
        const std::pair<const char*, QByteArray> redirects[] = {
            {"another port", "http://localhost/moved"},
            {"a password", "http://me:pw@localhost/pw"},
            {"a remembered https answering 404", "http://localhost/gone"}};
        for (const auto& [row, address] : redirects)
            QTest::newRow(row) << QByteArrayList{address} << true << 0 << address;
    }

    void memoryGivesWhatTheListedAddressGives()
    {
        QFETCH(QByteArrayList, teach);
        QFETCH(bool, restart);
        QFETCH(int, hoursLater);
        QFETCH(QByteArray, address);
        const std::string plainPage = "<html><body><p>The page over plain http</p></body></html>";
        TestServer plain, secure(true);
        std::mutex lock;
        std::map<std::string, int> asked;
        const auto count = [&](const std::string& what) {
            std::lock_guard guard(lock);
            return ++asked[what];
        };
        plain.http().Get(R"(/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
            const std::map<std::string, std::string> moves = {
                {"moved", "https://localhost:8443/moved"}, // another port
                {"pw", "https://me:pw@localhost/pw"},
                {"gone", "https://localhost/gone"}};
            const auto move = moves.find(req.matches[1]);
            if (move != moves.end() && count("plain " + move->first) == 1)
                res.set_redirect(move->second, 301);
            else
                res.set_content(plainPage, "text/html");
        });
        secure.http().Get(R"(/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
            if (req.matches[1].str().starts_with("sts"))
                res.set_header("Strict-Transport-Security",
                               req.matches[1] == "sts0" ? "max-age=0" : "max-age=3600");
            if (req.matches[1] == "gone" && count("secure gone") > 1)
                res.status = 404;
            res.set_content(GoodPage.toStdString(), "text/html");
        });
        plain.start();
        secure.start();
        QTemporaryDir memory;
        DownloadLimits limits = trustingTheTestCa(memory.path());
        const QByteArray to = ":127.0.0.1:";
        limits.connectTo = {"localhost:80" + to + QByteArray::number(plain.port()),
                            "localhost:443" + to + QByteArray::number(secure.port()),
                            "localhost:8443" + to + QByteArray::number(secure.port())};
        qint64 later = 0;
        limits.clock = [&later] { return QDateTime::currentSecsSinceEpoch() + later; };
        auto service = std::make_unique<CurlDownloadService>(limits);
        for (const QByteArray& taught : teach)
            QVERIFY(downloadNow(*service, taught, tempFile()));
        if (restart) {
            service.reset();
            service = std::make_unique<CurlDownloadService>(limits);
        }
        later = hoursLater * 3600;
        PageFetcher fetcher(*service, tempFile());
        QCOMPARE(fetchNow(fetcher, address), ReduceHtml(QByteArray::fromStdString(plainPage)));
    }

    // A name whose look-up ahead fails (an empty label fails inside the C library, no query
    // sent) and that resolves at its turn (here through the downloads' connect-to) is fetched.
    void nameThatFailedAheadIsLookedUpAgainAtItsTurn()
    {
        DownloadLimits limits;
        limits.connectTo = {"flaky..test:80:127.0.0.1:" + QByteArray::number(m_server.port())};
        CurlDownloadService service(limits);
        PageFetcher fetcher(service, tempFile());
        m_stallMs = 200;
        fetcher.lookAhead({m_server.url("/stall"), "http://flaky..test/good"});
        QCOMPARE(fetchNow(fetcher, m_server.url("/stall")), ReduceHtml(GoodPage));
        m_stallMs = 0;
        QCOMPARE(fetchNow(fetcher, "http://flaky..test/good"), ReduceHtml(GoodPage));
        fetcher.lookAhead({});
    }

    void unreadableDownloadIsAFetchFailure()
    {
        LyingDownloadService service;
        PageFetcher fetcher(service, tempFile());
        QCOMPARE(fetchNow(fetcher, m_server.url("/good")), std::nullopt);
    }

    // Sites that filter out programs (and pick the page's language) go by these headers.
    void oneConnectionServesTheRunAndAsksAsABrowser_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QByteArray>("acceptLanguage");
        QTest::newRow("German, then French") << QStringList{"de-DE", "de-Latn-DE", "de", "fr-CA"}
                                             << QByteArray("de-DE,de;q=0.9,fr-CA;q=0.8,fr;q=0.7");
        QTest::newRow("the C locale") << QStringList{"C"} << QByteArray("en");
    }

    void oneConnectionServesTheRunAndAsksAsABrowser()
    {
        QFETCH(QStringList, languages);
        QFETCH(QByteArray, acceptLanguage);
        {
            std::lock_guard lock(m_lock);
            m_clientPorts.clear();
        }
        DownloadLimits limits;
        limits.languages = languages;
        CurlDownloadService service(limits);
        PageFetcher fetcher(service, tempFile());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(fetchNow(fetcher, m_server.url("/whoami")), ReduceHtml(GoodPage));
        std::lock_guard lock(m_lock);
        const auto header = [&](const char* name) {
            const auto found = m_lastHeaders.find(name);
            return found == m_lastHeaders.end() ? QByteArray()
                                                : QByteArray::fromStdString(found->second);
        };
        QVERIFY2(
            QRegularExpression(R"(^Mozilla/5\.0 \(X11; Linux \w+\) Korvane/)" KORVANE_VERSION "$")
                .match(QString::fromLatin1(header("User-Agent")))
                .hasMatch(),
            header("User-Agent").constData());
        QCOMPARE(header("Accept"),
                 "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
        QCOMPARE(header("Accept-Language"), acceptLanguage);
        QCOMPARE(m_clientPorts.size(), size_t(3));
        QCOMPARE(m_clientPorts[1], m_clientPorts[0]);
        QCOMPARE(m_clientPorts[2], m_clientPorts[0]);
    }

    // A download given up while the server holds its page: its done never comes, no file is
    // left, and a done already queued when it is given up is dropped.
    void cancelledDownloadSaysNothingAndLeavesNoFile()
    {
        CurlDownloadService service;
        int dones = 0;
        DownloadHandle held =
            service.download(m_server.url("/held"), tempFile(), [&](bool) { ++dones; });
        QTRY_VERIFY(m_gate.isHolding());
        held.cancel();
        m_gate.release();
        QTest::qWait(500);
        m_gate.close();
        QCOMPARE(dones, 0);
        QVERIFY(!QFile::exists(tempFile()));
        QVERIFY(!QFile::exists(tempFile() + ".part"));
        // An address that fails at once: its done is queued before download() returns.
        DownloadHandle queued =
            service.download(m_server.url("/good") + '\0', tempFile(), [&](bool) { ++dones; });
        queued.cancel();
        QTest::qWait(100);
        QCOMPARE(dones, 0);
    }

    void missingDirectoryFailsTheDownload()
    {
        CurlDownloadService service;
        PageFetcher fetcher(service, m_dir.filePath("no/such/dir/KVtemp.txt"));
        QCOMPARE(fetchNow(fetcher, m_server.url("/good")), std::optional<QByteArray>(QByteArray()));
    }
};

QTEST_GUILESS_MAIN(TestDownloadHtml)
#include "tst_downloadhtml.moc"
