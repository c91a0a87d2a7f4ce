// The messenger's own registry key, under which the chat windows keep their switches.
#pragma once

inline constexpr char kMessengerKey[] = "Software\\Kestrun\\messenger";
