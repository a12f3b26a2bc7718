'use client';

import { useEffect, useRef, useState } from 'react';
import { pick, t } from '@/lib/i18n';
import { formatDuration } from '@/lib/timeFormat';
import { useAppStore } from '@/store/appStore';
import { Button } from '../Button';
import { ArrowForwardIcon, LogoMark, MicIcon, PauseIcon, PlayIcon, ShareIcon, SparkIcon, ChatsIcon } from '../icons';

const DURATION_S = 12;
const WAVEFORM = [0.2, 0.4, 0.7, 0.5, 0.9, 0.6, 0.8, 0.3, 0.7, 0.5, 0.4, 0.8, 0.6, 0.3, 0.9, 0.5, 0.7, 0.4, 0.6, 0.8, 0.3, 0.5, 0.7, 0.4];
const TRANSCRIPT_AR = 'السلام عليكم، كيف الحال؟ إن شاء الله كل شي تمام عندكم. بس حبيت أسأل عن الاجتماع بكرة، هل الموعد ثابت ولا تغيّر؟';
const TRANSCRIPT_EN =
  "Peace be upon you, how are you? I hope everything is well with you. I just wanted to ask about tomorrow's meeting — is the time still the same or has it changed?";
const SENDER = { en: 'Khalid', ar: 'خالد' };
const TILE_MS = 2000;
const TICK_MS = 100;

export function DemoStep({ onFinish }: { onFinish: () => void }) {
  const locale = useAppStore((s) => s.locale);
  const ar = locale === 'ar';
  const [view, setView] = useState<'intro' | 'card'>('intro');
  const [tile, setTile] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const ticker = useRef<ReturnType<typeof setInterval> | undefined>(undefined);

  useEffect(() => {
    if (view !== 'intro') return;
    const timer = setInterval(() => setTile((i) => (i + 1) % 3), TILE_MS);
    return () => clearInterval(timer);
  }, [view]);

  useEffect(() => () => clearInterval(ticker.current), []);

  function togglePlay() {
    if (playing) {
      clearInterval(ticker.current);
      setPlaying(false);
      return;
    }
    setPosition(0);
    setPlaying(true);
    ticker.current = setInterval(() => {
      setPosition((p) => {
        const next = p + 1 / (10 * DURATION_S);
        if (next >= 1) {
          clearInterval(ticker.current);
          setPlaying(false);
          return 0;
        }
        return next;
      });
    }, TICK_MS);
  }

  if (view === 'intro') {
    const tiles = [
      { label: ar ? 'واتساب' : 'WhatsApp', icon: <ChatsIcon size={22} /> },
      { label: ar ? 'شارك' : 'Share', icon: <ShareIcon size={22} /> },
      { label: 'Vur Rovu', icon: <LogoMark size={22} /> },
    ];
    return (
      <div className="intro">
        <span className="icon">
          <SparkIcon size={28} />
        </span>
        <h2>{t('onboarding.seeInAction', locale)}</h2>
        <p className="text">{t('onboarding.shareVoice', locale)}</p>
        <div className="strip" dir="ltr">
          {tiles.map((item, i) => (
            <div key={i} className="strip-item">
              {i > 0 && (
                <span className={`joint${i <= tile ? ' lit' : ''}`}>
                  <ArrowForwardIcon size={16} />
                </span>
              )}
              <div className={`tile${i === tile ? ' active' : ''}`} data-active={i === tile}>
                {item.icon}
                <span>{item.label}</span>
              </div>
            </div>
          ))}
        </div>
        <Button size="lg" className="w-full" onClick={() => setView('card')}>
          {t('onboarding.openWhatsApp', locale)}
        </Button>
        <button type="button" className="text-button" onClick={onFinish}>
          {t('onboarding.orStart', locale)}
        </button>
        <style jsx>{`
          .intro {
            display: flex;
            flex-direction: column;
            align-items: center;
            text-align: center;
          }
          .icon {
            display: flex;
            align-items: center;
            justify-content: center;
            width: 56px;
            height: 56px;
            border-radius: 9999px;
            background: rgba(212, 165, 116, 0.1);
            color: var(--color-copper);
            margin-bottom: 16px;
          }
          h2 {
            font-size: 22px;
            font-weight: 600;
            margin-bottom: 8px;
          }
          .text {
            color: var(--color-text-secondary);
            margin-bottom: 28px;
          }
          .strip {
            display: flex;
            align-items: center;
            justify-content: center;
            margin-bottom: 32px;
          }
          .strip-item {
            display: flex;
            align-items: center;
          }
          .joint {
            display: inline-flex;
            margin: 0 8px;
            color: var(--color-text-tertiary);
            transition: color var(--duration-normal);
          }
          .joint.lit {
            color: var(--color-copper);
          }
          .tile {
            display: flex;
            flex-direction: column;
            align-items: center;
            gap: 6px;
            width: 84px;
            padding: 12px 4px;
            border-radius: var(--radius-md);
            border: 1px solid var(--color-surface-2);
            background: var(--color-surface-1);
            color: var(--color-text-secondary);
            font-size: 12px;
            transition: transform var(--duration-normal) var(--ease-spring), border-color var(--duration-normal), color var(--duration-normal);
          }
          .tile.active {
            border-color: var(--color-copper);
            color: var(--color-copper);
            transform: scale(1.05);
          }
          .text-button {
            margin-top: 14px;
            font-size: 13px;
            color: var(--color-text-secondary);
          }
          .text-button:hover {
            color: var(--color-text-primary);
          }
        `}</style>
      </div>
    );
  }

  const playedBars = Math.floor(position * WAVEFORM.length);
  return (
    <div className="demo">
      <div className="card">
        <div className="card-head">
          <span className="sender">{pick(SENDER, locale)}</span>
          <span className="dialect">
            {ar ? 'عربي خليجي' : 'Gulf Arabic'} · 94%
          </span>
        </div>
        <div className="player">
          <button
            type="button"
            className="play"
            onClick={togglePlay}
            aria-label={playing ? (ar ? 'إيقاف' : 'Pause') : ar ? 'تشغيل' : 'Play'}
          >
            {playing ? <PauseIcon size={16} /> : <PlayIcon size={16} />}
          </button>
          <div className="waveform bars">
            {WAVEFORM.map((h, i) => (
              <span key={i} className={`bar${i < playedBars ? ' played' : ''}`} style={{ height: Math.max(4, 32 * h) }} />
            ))}
          </div>
          <span className="duration">{formatDuration(DURATION_S)}</span>
        </div>
        <div className="preserved">
          <MicIcon size={14} />
          {t('calls.voicePreserved', locale)}
        </div>
        <div className="transcript">
          <p dir="rtl" lang="ar">
            {TRANSCRIPT_AR}
          </p>
          <hr />
          <p dir="ltr" lang="en">
            {TRANSCRIPT_EN}
          </p>
        </div>
        <div className="pills">
          <button type="button">{ar ? 'تلخيص' : 'Summarise'}</button>
          <button type="button">{ar ? 'ترجمة' : 'Translate'}</button>
          <button type="button">{ar ? 'رد' : 'Reply'}</button>
        </div>
      </div>
      <p className="caption">
        {ar
          ? 'هذا ما يمكن لڤور لينك فعله مع كل رسالة صوتية ترسلها أو تستقبلها.'
          : 'This is what Vur Rovu can do with every voice message you send or receive.'}
      </p>
      <Button size="lg" className="w-full" onClick={onFinish}>
        {ar ? 'ابدأ استخدام ڤور لينك' : 'Start using Vur Rovu'}
      </Button>
      <style jsx>{`
        .card {
          border-radius: var(--radius-lg);
          border: 1px solid var(--color-surface-2);
          background: var(--color-surface-1);
          padding: 16px;
          margin-bottom: 20px;
        }
        .card-head {
          display: flex;
          align-items: center;
          justify-content: space-between;
          margin-bottom: 12px;
        }
        .sender {
          font-weight: 600;
        }
        .dialect {
          font-size: 11px;
          padding: 2px 8px;
          border-radius: var(--radius-pill);
          background: rgba(212, 165, 116, 0.12);
          color: var(--color-copper);
        }
        .player {
          display: flex;
          align-items: center;
          gap: 12px;
        }
        .play {
          width: 40px;
          height: 40px;
          border-radius: 9999px;
          background: var(--color-copper);
          color: var(--color-midnight);
          display: flex;
          align-items: center;
          justify-content: center;
          flex-shrink: 0;
        }
        .bars {
          display: flex;
          align-items: center;
          gap: 2px;
          height: 32px;
          flex: 1;
        }
        .bar {
          width: 3px;
          border-radius: 2px;
          background: var(--color-waveform-unplayed);
        }
        .bar.played {
          background: var(--color-copper);
        }
        .duration {
          font-family: var(--font-mono);
          font-size: 12px;
          color: var(--color-text-tertiary);
        }
        .preserved {
          display: flex;
          align-items: center;
          gap: 4px;
          margin: 10px 0;
          font-size: 11px;
          color: var(--color-positive);
        }
        .transcript {
          border-radius: var(--radius-md);
          background: var(--color-transcript-bg);
          padding: 12px;
          font-size: 13px;
        }
        .transcript hr {
          border: 0;
          border-top: 1px solid var(--color-surface-2);
          margin: 10px 0;
        }
        .pills {
          display: flex;
          gap: 8px;
          margin-top: 12px;
        }
        .pills button {
          padding: 4px 12px;
          border-radius: var(--radius-pill);
          border: 1px solid var(--color-surface-2);
          font-size: 12px;
          color: var(--color-text-secondary);
        }
        .caption {
          text-align: center;
          color: var(--color-text-secondary);
          margin-bottom: 20px;
        }
      `}</style>
    </div>
  );
}
