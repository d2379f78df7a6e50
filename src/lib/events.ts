// Hooks that keep a view subscribed to one application event while it is mounted.

import { useEffect, useRef } from "react";
import { listen, type Event } from "@tessarine/shell/event";
import { readPayload, type Shape } from "./json";

/**
 * Subscribes to the application event `name` while the calling view is mounted and calls the
 * newest `handler` with each event. The subscription is renewed only when `name` changes; leaving
 * the view unsubscribes, also when the subscription is confirmed only after the view has gone.
 */
export function useAppEvent<T>(name: string, handler: (event: Event<T>) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let gone = false;
    let unlisten: (() => void) | null = null;
    listen<T>(name, (event) => {
      if (!gone) latest.current(event);
    }).then(
      (stop) => {
        if (gone) stop();
        else unlisten = stop;
      },
      (e: unknown) => console.warn(`could not subscribe to ${name}`, e),
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [name]);
}

/**
 * The overlay pages' form of `useAppEvent`: the handler receives the payload, decoded when it came
 * as JSON text. With a `shape`, a payload of any other shape is dropped.
 */
export function usePageEvent<T>(name: string, handler: (payload: T) => void, shape?: Shape<T>): void {
  useAppEvent<unknown>(name, (event) => {
    if (!shape) {
      handler(event.payload as T);
      return;
    }
    const payload = readPayload(event.payload, shape);
    if (payload === null) {
      console.warn(`ignored a malformed ${name} payload`);
      return;
    }
    handler(payload);
  });
}
