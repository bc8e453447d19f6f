#pragma once
// The game of the network fuzz targets: one instance whose Networking event
// (other 68) writes its map as JSON and reads the first byte of a data
// event's buffer, as a game reads what a peer sent.

inline constexpr const char* kNetworkingGame = R"(object o
event 7 68 n
room r0 speed 1000
instance 0 0 0
roomorder 0
code n
push.b.v self.async_load
call.i json_encode, 1
popz.v
push.s "type"
conv.s.v
push.b.v self.async_load
call.i ds_map_find_value, 2
push.i 3
set.i.v eq
bf done
push.i 1
conv.i.v
push.s "buffer"
conv.s.v
push.b.v self.async_load
call.i ds_map_find_value, 2
call.i buffer_read, 2
popz.v
done:
exit.i
end
)";
