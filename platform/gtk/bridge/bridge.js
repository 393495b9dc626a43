// The page's side of the bridge: `window.zelkor`.
//
// The web-process extension evaluates this file in the top frame's main
// world before any page script runs, and calls the function with its native
// calls. They stay inside this closure; page script only ever sees the
// frozen `zelkor` object. Everything this code relies on is taken here, at
// document start, so later changes to built-ins cannot bend it.
//
// The function returns the entry points the extension calls back:
// reply(id, kind, value), event(handler, name, payloadText), and
// inbox(size), the buffer a big answer's UTF-8 is copied into.
(function install(native) {
  'use strict';

  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const nativeCall = native.call;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const PromiseCtor = Promise;
  const MapCtor = Map;
  const SetCtor = Set;
  const setHas = uncurry(Set.prototype.has);
  const setAdd = uncurry(Set.prototype.add);
  const isArray = Array.isArray;
  const objectKeys = Object.keys;
  const Uint8ArrayCtor = Uint8Array;
  const StringCtor = String;
  const promiseThen = uncurry(Promise.prototype.then);
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapDelete = uncurry(Map.prototype.delete);
  const typedSet = uncurry(Uint8Array.prototype.set);
  const subarray = uncurry(Uint8Array.prototype.subarray);
  const substring = uncurry(String.prototype.substring);
  const encodeInto = uncurry(TextEncoder.prototype.encodeInto, new TextEncoder());
  const queueMicrotaskFn = queueMicrotask;
  const floor = Math.floor;
  const ceil = Math.ceil;

  const KIND_JSON = 0;
  const KIND_STRING = 1;
  const KIND_ERROR = 2;
  // The same three with the text's UTF-8 in the inbox, `value` its length.
  const KIND_IN_INBOX = 3;

  // ---- arguments ---------------------------------------------------------

  // JSON.stringify drops functions and symbols without a word (or writes
  // null for them in arrays); a call must not lose part of its arguments
  // silently, so they are refused instead. The walk looks where stringify
  // looks: own enumerable keys, array elements, not into toJSON results.
  // It runs before stringify, which is left its fast path (a replacer would
  // take that away: several times slower on a long string).
  function refuseUnserialisable(root) {
    // Plain indexing only: array methods and iterators belong to the page.
    const keys = [''];
    const values = [root];
    let depth = 1;
    const seen = new SetCtor();
    while (depth > 0) {
      depth--;
      const key = keys[depth];
      const value = values[depth];
      const type = typeof value;
      if (type === 'function' || type === 'symbol') {
        const where = key === '' ? 'the arguments are' : 'the value at key "' + key + '" is';
        throw new TypeError(where + ' a ' + type + ', which cannot be serialised');
      }
      if (type !== 'object' || value === null || typeof value.toJSON === 'function') continue;
      if (setHas(seen, value)) continue;  // a cycle: stringify refuses it
      setAdd(seen, value);
      if (isArray(value)) {
        for (let i = value.length - 1; i >= 0; i--, depth++) {
          keys[depth] = StringCtor(i);
          values[depth] = value[i];
        }
      } else {
        const names = objectKeys(value);
        for (let i = names.length - 1; i >= 0; i--, depth++) {
          keys[depth] = names[i];
          values[depth] = value[names[i]];
        }
      }
    }
  }

  function describe(failure) {
    if (failure && typeof failure.message === 'string') return failure.message;
    return StringCtor(failure);
  }

  // The UTF-8 of the arguments goes into one buffer kept between calls; the
  // extension copies it out during the native call, so it is free again as
  // soon as that returns.
  let staging = new Uint8ArrayCtor(64 * 1024);

  function capacityFor(bytes) {
    const grain = 64 * 1024;
    const wanted = bytes + floor(bytes / 8);
    return ceil(wanted / grain) * grain;
  }

  function encode(text) {
    // Most text is ASCII, one byte per code unit: start from that guess.
    if (staging.length < text.length) staging = new Uint8ArrayCtor(capacityFor(text.length));
    const first = encodeInto(text, staging);
    let read = first.read;
    let written = first.written;
    while (read < text.length) {
      const bigger = new Uint8ArrayCtor(capacityFor(written + (text.length - read) * 3));
      typedSet(bigger, subarray(staging, 0, written));
      staging = bigger;
      const more = encodeInto(substring(text, read), subarray(staging, written));
      read += more.read;
      written += more.written;
    }
    return written;
  }

  // The command's UTF-8 goes into a small buffer of its own. TextEncoder
  // keeps every character, NUL included, and writes U+FFFD for a lone
  // surrogate, so the key that reaches the access check is the name as the
  // page wrote it, never a shortened one.
  let nameBuffer = new Uint8ArrayCtor(256);

  function encodeName(name) {
    if (nameBuffer.length < name.length * 3) nameBuffer = new Uint8ArrayCtor(name.length * 3);
    return encodeInto(name, nameBuffer).written;
  }

  // Big answers: the extension copies their UTF-8 into this buffer, kept
  // between calls like the staging buffer, and TextDecoder makes the text
  // (much faster than building a string from UTF-8 natively).
  let inbox = new Uint8ArrayCtor(0);
  const decode = uncurry(TextDecoder.prototype.decode, new TextDecoder());

  function inboxFor(bytes) {
    if (inbox.length < bytes) inbox = new Uint8ArrayCtor(capacityFor(bytes));
    return inbox;
  }

  // ---- calls ---------------------------------------------------------------

  const pending = new MapCtor();  // call id -> { resolve, reject }

  function invoke(command, args) {
    return new PromiseCtor((resolve, reject) => {
      if (typeof command !== 'string' || command.length === 0) {
        reject('the command must be a non-empty string');
        return;
      }
      let text;
      try {
        const value = args === undefined ? {} : args;
        refuseUnserialisable(value);
        text = stringify(value);
      } catch (failure) {
        reject('the arguments of command ' + command + ' cannot be serialised: ' + describe(failure));
        return;
      }
      if (text === undefined) {
        reject('the arguments of command ' + command + ' cannot be serialised');
        return;
      }
      const nameLength = encodeName(command);  // may replace the name buffer
      const length = encode(text);  // may replace the staging buffer
      const id = nativeCall(nameBuffer, nameLength, staging, length);
      if (typeof id !== 'number') {
        reject(StringCtor(id));
        return;
      }
      mapSet(pending, id, { resolve, reject });
    });
  }

  // The extension's answer to call `id`; a call that is not pending (it was
  // answered already) is ignored.
  function reply(id, kind, value) {
    const entry = mapGet(pending, id);
    if (entry === undefined) return;
    mapDelete(pending, id);
    if (kind >= KIND_IN_INBOX) {
      value = decode(subarray(inbox, 0, value));
      kind -= KIND_IN_INBOX;
    }
    if (kind === KIND_ERROR) {
      entry.reject(value);
    } else if (kind === KIND_STRING) {
      entry.resolve(value);
    } else {
      let result;
      try {
        result = parse(value);
      } catch (failure) {
        entry.reject('the reply is not valid JSON: ' + describe(failure));
        return;
      }
      entry.resolve(result);
    }
  }

  // ---- events --------------------------------------------------------------

  // Handler ids start from a random base in every document, so an event
  // meant for a document that has gone never finds a handler in the next.
  let nextHandler = native.seed * 2097152 + 1;
  const handlers = new MapCtor();   // handler id -> { handler, event, listener }
  const listeners = new MapCtor();  // listener id -> handler id

  function listen(event, handler) {
    if (typeof handler !== 'function') return PromiseCtor.reject('the event handler must be a function');
    const handlerId = nextHandler++;
    const entry = { handler, event, listener: undefined };
    mapSet(handlers, handlerId, entry);
    return promiseThen(
        invoke('platform:event|listen', { event, handler: handlerId }),
        (listener) => {
          entry.listener = listener;
          mapSet(listeners, listener, handlerId);
          return listener;
        },
        (failure) => {
          mapDelete(handlers, handlerId);
          throw failure;
        });
  }

  function unlisten(id) {
    const handlerId = mapGet(listeners, id);
    let event;
    if (handlerId !== undefined) {
      event = mapGet(handlers, handlerId).event;
      mapDelete(handlers, handlerId);
      mapDelete(listeners, id);
    }
    return invoke('platform:event|unlisten', { event, id });
  }

  function emit(event, payload) {
    return invoke('platform:event|emit', { event, payload });
  }

  function emitTo(target, event, payload) {
    return invoke('platform:event|emit_to', { target, event, payload });
  }

  function deliver(handlerId, event, payloadText) {
    const entry = mapGet(handlers, handlerId);
    if (entry === undefined) return;
    let payload;
    try {
      payload = parse(payloadText);
    } catch (failure) {
      payload = null;
    }
    const id = entry.listener === undefined ? handlerId : entry.listener;
    try {
      entry.handler({ event, id, payload });
    } catch (failure) {
      // Reported like any uncaught exception, without stopping the bridge.
      queueMicrotaskFn(() => { throw failure; });
    }
  }

  const zelkor = freeze({
    invoke,
    event: freeze({ listen, unlisten, emit, emitTo }),
  });
  defineProperty(window, 'zelkor', { value: zelkor, writable: false, enumerable: false, configurable: false });

  return { reply, event: deliver, inbox: inboxFor };
})
