// The messenger connection as the layers above see it: up while the owner
// window holds g_pMessengerSocket, and a document sent goes out on that socket.
#pragma once

// Makes the socket's connection the one in force (GetMessengerConnection).
void InstallMessengerConnection();
