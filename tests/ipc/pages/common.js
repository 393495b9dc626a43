// Helpers for the bridge's test pages: checks are collected and sent to the
// probe with the "report" command, then "done" ends the probe.
const results = [];

function check(name, ok, detail) {
  results.push({name, ok: !!ok, detail: detail === undefined ? null : detail});
}

async function settlement(promise) {
  try {
    return {state: 'resolved', value: await promise};
  } catch (reason) {
    return {state: 'rejected', value: reason};
  }
}

// Whether the promise has settled by the time every job queued so far,
// and a round of timers after them, has run.
function stillPending(promise, ms) {
  let state = 'pending';
  promise.then(() => { state = 'resolved'; }, () => { state = 'rejected'; });
  return new Promise((resolve) => setTimeout(() => resolve(state === 'pending'), ms));
}

async function finish(extra) {
  await zelkor.invoke('report', Object.assign({page: location.pathname, results}, extra || {}));
  await zelkor.invoke('done', {});
}

function run(body) {
  body().then(() => finish(), (failure) => {
    check('the page ran to its end', false, String(failure && failure.stack || failure));
    return finish();
  });
}
