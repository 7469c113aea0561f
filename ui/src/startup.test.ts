import { describe, expect, it, vi } from 'vitest';
import { invoke } from './bridge';
import { answersOrTimeout, beginStartup, StartupAnswer, startupCalls, type Startup } from './startup';
// The template the build fills in; the shell begins every call it lists.
import template from '../../cmake/ui_settings.json.in?raw';

vi.mock('./bridge', () => ({
  invoke: vi.fn(() => new Promise(() => {})),
  appVersion: vi.fn(() => Promise.resolve('0.1.16')),
}));

const never = <T>() => new Promise<T>(() => {});

function startupOf(parts: Partial<Record<keyof Startup, Promise<unknown>>>): Startup {
  return {
    diagnosis: new StartupAnswer((parts.diagnosis ?? Promise.resolve(null)) as Promise<null>),
    detection: new StartupAnswer((parts.detection ?? Promise.resolve(null)) as Promise<null>),
    version: new StartupAnswer((parts.version ?? Promise.resolve('0.1.16')) as Promise<string>),
  };
}

describe('start-up calls', () => {
  it('are the calls of the build list, with its arguments, each made once', () => {
    beginStartup();
    const made = vi.mocked(invoke).mock.calls;
    expect(made).toHaveLength(startupCalls.length);
    expect(made).toEqual(expect.arrayContaining(startupCalls.map((call) => [call.name, call.args])));
  });

  it('are listed for the shell as the page makes them: the diagnosis of the build relay and the detection', () => {
    const listed = (JSON.parse(template) as { startupCalls: unknown }).startupCalls;
    expect(listed).toEqual([
      { name: 'diagnose_connectivity', args: { baseUrl: '@HARBIX_RELAY_SITE_URL@' } },
      { name: 'detect_all', args: {} },
    ]);
    expect(JSON.parse(template).relayBaseUrl).toBe('@HARBIX_RELAY_SITE_URL@');
  });
});

describe('start-up answers', () => {
  it('keeps each answer once it is in', async () => {
    const startup = startupOf({ detection: never() });
    expect(startup.version.settled).toBe(false);
    await startup.version.promise;
    expect(startup.version.settled).toBe(true);
    expect(startup.version.value).toBe('0.1.16');
    expect(startup.detection.settled).toBe(false);
  });

  it('lets the first frame go as soon as every answer is in', async () => {
    const startup = startupOf({});
    await answersOrTimeout(startup, 3_600_000); // waiting out the limit would fail the test
    expect([startup.diagnosis, startup.detection, startup.version].every((a) => a.settled)).toBe(true);
  });

  it('stops waiting at the limit when an answer is slow', async () => {
    const startup = startupOf({ detection: never() });
    await answersOrTimeout(startup, 20);
    expect(startup.diagnosis.settled).toBe(true);
    expect(startup.detection.settled).toBe(false);
  });
});
