// velta gateway: the port's line served to Modbus TCP clients until Ctrl-C.

#include <optional>

#include "Command.h"
#include "Gateway.h"
#include "Session.h"
#include "Words.h"

namespace cli {

namespace {

// A line that failed is tried again at most this often while requests keep coming.
constexpr std::int64_t kReopenUs = 1000000;

}  // namespace

// Opens the session's port and runs a Gateway over it in turns of up to 200 ms until Interrupted()
// says stop. The gateway reaches the port through the lambda line, which shares the session, the
// optional transaction t and retryAtUs with this function; an empty t means the port is closed. A
// port that fails at the start ends the command, while a later failure closes it until a request
// opens it again.
int CmdGateway(Context& ctx) {
    if (!ctx.args.empty())
        throw UsageError{"gateway takes no arguments: velta gateway --port P --listen ADDR:PORT"};
    std::string error;
    auto resolved = Session::Resolve(ctx, &error);
    if (!resolved)
        throw UsageError{error};
    Session s = std::move(*resolved);
    if (!s.Open(ctx.opt.line, &error)) {
        ctx.io.err << "velta: " << error << "\n";
        return kPortError;
    }
    std::optional<Transaction> t = s.MakeTransaction(ctx);
    std::int64_t retryAtUs = 0;

    // The line, opened again after it failed; a request meanwhile is told the path is gone.
    const LineCall line = [&](const ByteArray& frame) {
        if (!t) {
            LineReply closed;
            closed.kind = LineReply::Kind::PortError;
            // Within a second of the last failure a request is refused at once, so repeated
            // attempts to open do not hold up the gateway's one thread. A failure at 5000000 sets
            // retryAtUs to 6000000: a request at 5999999 is turned away, one at 6000000 tries the
            // port.
            if (ctx.env.clock() < retryAtUs) {
                closed.why = s.Name() + " is closed after a failure";
                return closed;
            }
            if (!s.Open(ctx.opt.line, &closed.why)) {
                retryAtUs = ctx.env.clock() + kReopenUs;
                return closed;
            }
            ctx.io.err << "velta gateway: " << s.Name() << " open again\n";
            t.emplace(s.MakeTransaction(ctx));
        }
        LineReply r = AskLine(*t, frame);
        if (r.kind == LineReply::Kind::PortError) {
            ctx.io.err << "velta gateway: " << s.Name() << ": " << r.why << "\n";
            // The transaction goes before the port it was made on is closed, and the empty t sends
            // the next request through the reopening above.
            t.reset();
            s.Close();
            retryAtUs = ctx.env.clock() + kReopenUs;
        }
        return r;
    };
    Gateway gateway({ctx.opt.listen, ctx.opt.readOnly}, line, [&](const std::string& said) {
        if (ctx.opt.verbose)
            ctx.io.err << "velta gateway: " << said << "\n";
    });
    if (!gateway.Listen(&error)) {
        ctx.io.err << "velta: " << error << "\n";
        return kPortError;
    }
    ctx.io.err << "velta gateway: " << s.Name()
               << (s.Device() == s.Name() ? "" : " (" + s.Device() + ")") << " at "
               << LineText(s.Line()) << " served on " << gateway.Address()
               << (ctx.opt.readOnly ? ", read-only" : "") << "\n";
    ctx.io.err.flush();
    while (!Interrupted()) gateway.Step(200);
    ctx.io.err << "velta gateway: stopped\n";
    return kDone;
}

}  // namespace cli
