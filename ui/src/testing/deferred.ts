// Helpers for tests of logic that calls the core.

/** Lets every promise that can settle now do so. */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A call whose answers the test hands out one by one. */
export function deferredCalls() {
  const calls: { name: string; args: Record<string, unknown>; resolve: (value: unknown) => void; reject: (error: unknown) => void }[] = [];
  const call = (name: string, args: object) =>
    new Promise<unknown>((resolve, reject) => calls.push({ name, args: args as Record<string, unknown>, resolve, reject }));
  return { calls, call };
}
