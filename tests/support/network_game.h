#pragma once
// Game code for the network builtins' games (played in the test's process or
// by Orvane): assembly snippets that call builtins with values, and the
// Networking event's code that writes one line per event on the debug
// console:
//   "net type=T id=I socket=S port=P other_port=O ip=A size=N succeeded=U"
// (a key the event lacks reads "undefined"), followed for a data event by
// "data=TEXT" (the payload read as a text) and "buffer=B" (its index).

#include <initializer_list>
#include <iterator>
#include <string>

namespace netgame {

inline std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
inline std::string Number(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
inline std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }

// A call whose result stays on the stack; arguments in the call's order.
inline std::string Fn(const std::string& name, std::initializer_list<std::string> args = {})
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
inline std::string Do(const std::string& value) { return value + "popz.v\n"; }
inline std::string Set(const std::string& name, const std::string& value) { return value + "pop.v.v self." + name + "\n"; }
inline std::string Show(const std::string& value) { return Do(Fn("show_debug_message", {value})); }
// The texts of the values, joined.
inline std::string Join(std::initializer_list<std::string> values)
{
    std::string text;
    bool first = true;
    for (const std::string& value : values) {
        text += Fn("string", {value});
        if (!first) text += "add.v.v\n";
        first = false;
    }
    return text;
}
// "name=VALUE" on the console.
inline std::string Named(const std::string& name, const std::string& value)
{
    return Show(Join({Text(name + "="), value}));
}
// Runs `body` when the value equals the number; `label` must be unique in
// its code.
inline std::string IfEquals(const std::string& value, int number, const std::string& body, const std::string& label)
{
    return value + "push.i " + std::to_string(number) + "\nset.i.v eq\nbf " + label + "\n" + body + label + ":\n";
}
// A value of the event's map.
inline std::string Field(const std::string& key)
{
    return Fn("ds_map_find_value", {"push.b.v self.async_load\n", Text(key)});
}

// A code directive of a description.
inline std::string Code(const std::string& name, const std::string& body)
{
    return "code " + name + "\n" + body + "exit.i\nend\n";
}

// A new grow buffer holding a text and its NUL, kept in self.<name>.
inline std::string TextBuffer(const std::string& name, const std::string& value)
{
    return Set(name, Fn("buffer_create", {Number(64), Number(1), Number(1)})) +
           Do(Fn("buffer_write", {Var(name), Number(11), value}));
}

// A raw server's Networking event code that sends each new client one byte,
// so that the client knows it was taken.
inline std::string WelcomeRawClients()
{
    return IfEquals(Field("type"), 1,
                    Set("hello", Fn("buffer_create", {Number(1), Number(0), Number(1)})) +
                        Do(Fn("network_send_raw", {Field("socket"), Var("hello"), Number(1)})) +
                        Do(Fn("buffer_delete", {Var("hello")})),
                    "joined");
}

// The event line, then for a data event its payload and buffer index.
inline std::string EventLines()
{
    std::string line = Join({Text("net type="), Field("type"), Text(" id="), Field("id"), Text(" socket="),
                             Field("socket"), Text(" port="), Field("port"), Text(" other_port="), Field("other_port"),
                             Text(" ip="), Field("ip"), Text(" size="), Field("size"), Text(" succeeded="),
                             Field("succeeded")});
    const std::string data = Show(Join({Text("data="), Fn("buffer_read", {Field("buffer"), Number(11)})})) +
                             Show(Join({Text("buffer="), Field("buffer")}));
    return Show(line) + IfEquals(Field("type"), 3, data, "not_data");
}

} // namespace netgame
