// An https server that holds clients to their ALPN offer, as Go's and node's own servers do: a
// client offering protocols of which none is http/1.1 gets the fatal "no_application_protocol"
// alert; a client offering nothing is served. Each answer names the request's HTTP version and
// its request line. Prints the port it listens on (127.0.0.1), then serves until it is ended.
// Usage: node alpn_server.js CERT.pem KEY.pem
'use strict';
const fs = require('fs');
const http = require('http');
const tls = require('tls');

const [certFile, keyFile] = process.argv.slice(2);
const app = http.createServer((request, response) => {
    const body = `HTTP/${request.httpVersion} ${request.method} ${request.url}`;
    response.writeHead(200, {'Content-Type': 'text/plain', 'Content-Length': body.length});
    response.end(body);
});
const server = tls.createServer({
    cert: fs.readFileSync(certFile),
    key: fs.readFileSync(keyFile),
    ALPNCallback: ({protocols}) => (protocols.includes('http/1.1') ? 'http/1.1' : undefined),
}, (socket) => app.emit('connection', socket));
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
