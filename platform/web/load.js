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
        return response.arrayBuffer();
      },
      () => {
        throw new Error(fromFile
          ? 'Opened from a file, this page cannot load its program: open index-single.html ' +
            'beside it instead, or serve the folder over http.'
          : 'The demo could not load its program: ' + url.href + ' did not answer.');
      })
    .then((bytes) => WebAssembly.instantiate(bytes, imports).catch((error) => {
      throw new Error('The demo could not load its program: ' + url.href + ' is damaged (' +
                      error.message + ').');
    }))
    .then((result) => receiveInstance(result.instance, result.module), (error) => failed(error.message));
  return {};
};
