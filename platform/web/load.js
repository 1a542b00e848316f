// How the page with its program in a file beside it (index.wasm) loads that program: fetched
// and compiled here, so that each way it can fail reaches the error line as one plain
// sentence, not as the runtime's abort. The single-file page carries its program inside and
// does without this.
Module.instantiateWasm = (imports, receiveInstance) => {
  const url = new URL('index.wasm', document.currentScript ? document.currentScript.src : location.href);
  const fromFile = location.protocol === 'file:';
  const failed = (why) => demoPage.fail(why);
  fetch(url.href, { credentials: 'same-origin' })
    .then(
      (response) => {
        if (!response.ok) {
          throw new Error('The demo could not load its program: ' + url.href + ' answered ' +
                          response.status + (response.statusText ? ' ' + response.statusText : '') + '.');
        }
        return demoFetchBytes(response);
      },
      () => {
        throw new Error(fromFile
          ? 'Opened from a file, this page cannot load its program: open index-single.html ' +
            'beside it instead, or serve the folder over http.'
          : 'The demo could not load its program: ' + url.href + ' did not answer.');
      })
    .then((bytes) => WebAssembly.instantiate(bytes, imports).catch((error) => {
      // What the engine says goes to the console; the viewer gets the sentence.
      console.error(error);
      throw new Error('The demo could not load its program: ' + url.href + ' is damaged.');
    }))
    .then((result) => receiveInstance(result.instance, result.module), (error) => failed(error.message));
  return {};
};

// The response's bytes, the start control counting them as they come (a server that
// compresses may send more than its Content-Length says: the count stops at 100 %).
async function demoFetchBytes(response) {
  const total = Number(response.headers.get('Content-Length')) || 0;
  if (!response.body || !total) return response.arrayBuffer();
  const reader = response.body.getReader();
  const parts = [];
  let got = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    got += value.length;
    demoPage.loading(got, total);
  }
  const bytes = new Uint8Array(got);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes.buffer;
}
