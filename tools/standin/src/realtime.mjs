// Real-time side of the stand-in: the WebSocket endpoints "/ws" (events, with the access token
// as the query parameter `token`) and "/ws/v2/voice". They are to be served here with the
// `ws` package (a WebSocketServer in noServer mode, fed from the server's "upgrade" event).
// Until then every upgrade is refused, so a client sees a failed connection and backs off.
export function attachRealtime(server) {
  server.on('upgrade', (req, socket) => {
    socket.end('HTTP/1.1 501 Not Implemented\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
  });
}
