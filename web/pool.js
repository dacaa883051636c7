// One Worker of the engine's thread pool, made by the page. Its first message
// is the port it talks to the engine's Worker through; from then on the
// thread's own script (the module's worker.js) reads and writes that port as
// if the engine's Worker had made it.
'use strict';
self.onmessage = (first) => {
  const port = first.data.port;
  self.postMessage = (message, transfer) => port.postMessage(message, transfer);
  importScripts('vornadel-engine.worker.js');
  port.onmessage = (event) => (event.data === 'close' ? self.close() : self.onmessage(event));
};
