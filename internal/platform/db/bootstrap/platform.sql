-- why: schema platform belongs to no area: it holds the record of applied migrations, the
-- environment mark, the network rules and the helpers that the code of many areas calls.
-- why: this script runs at every start, so everything here is "if not exists" or "or replace"
-- and running it again changes nothing.
create schema if not exists platform;

-- why: one row per applied migration, keyed by the file's base name; the hash refuses a
-- migration that was edited after it was applied.
create table if not exists platform.schema_migrations (
  version text primary key,
  hash text not null,
  applied_at timestamptz not null default now()
);

-- why: a database says once, for ever, what it is for; the single-row key keeps it to one mark.
create table if not exists platform.environment (
  id boolean primary key default true check (id),
  kind text not null check (kind in ('test', 'dev', 'prod'))
);

-- why: a quantity as a person writes it: comma, no trailing fraction zeros, six places at most.
create or replace function platform.number(p_value numeric) returns text
language sql immutable as $$
  select case
    when p_value is null then null
    else replace(
      case
        when position('.' in to_char(p_value, 'FM9999999999990.999999')) > 0
          then rtrim(rtrim(to_char(p_value, 'FM9999999999990.999999'), '0'), '.')
        else to_char(p_value, 'FM9999999999990.999999')
      end, '.', ',')
  end
$$;

-- why: every stale refusal of the office has the same words and the detail "stale".
create or replace function platform.refuse_stale() returns void
language plpgsql as $$
begin
  raise exception using errcode = 'ZB001', message = 'Карточку изменили — откройте заново.', detail = 'stale';
end
$$;

-- why: a card saved meanwhile elsewhere refuses only a save that would change it; a save
-- without an opened stamp (a seed, a delivery note) is never compared.
create or replace function platform.check_stamp(p_opened text, p_before text, p_after text) returns void
language plpgsql as $$
begin
  if p_opened is not null and p_opened is distinct from p_before and p_after is distinct from p_before then
    perform platform.refuse_stale();
  end if;
end
$$;

-- why: a bar is in a network once a network batch has been laid here; no row or a null batch
-- means a bar of its own, where no guard refuses anything.
create table if not exists platform.network (
  id boolean primary key default true check (id),
  batch bigint,
  laid_at timestamptz,
  failed_at timestamptz,
  why text,
  twins integer not null default 0
);

-- why: the rows of network directories at this bar that belong to the network; `made` marks a
-- row the bar made itself and sent, which stays the bar's own thing in its lists.
create table if not exists platform.network_rows (
  relation regclass not null,
  key text[] not null,
  came boolean not null default false,
  made boolean not null default false,
  primary key (relation, key)
);

-- why: a rate written by date (of a stock item, of a menu group) is cancelled only as the last
-- row of its owner and only while its day has not come by the Moscow calendar; the press carries
-- the day and rate its window showed, so a stale window is refused in words. The caller reads
-- its own table: whether a last row was found, that row's day and rate, and whether the row the
-- window showed still stands.
create or replace function platform.refuse_rate_cancel(p_found boolean, p_last_since date, p_last_rate text,
                                                       p_since date, p_rate text, p_shown_stands boolean)
returns void
language plpgsql stable as $$
begin
  if not p_found or p_last_since is distinct from p_since or p_last_rate is distinct from p_rate then
    if p_shown_stands then
      raise exception using errcode = 'ZB001', message = 'После этой строки записана ещё одна: отменяют начиная с последней.';
    end if;
    raise exception using errcode = 'ZB001',
      message = 'Этой строки уже нет: её отменили или переписали. Посмотрите, что записано теперь.';
  end if;
  if p_last_since <= (now() at time zone 'Europe/Moscow')::date then
    raise exception using errcode = 'ZB001',
      message = 'Эта ставка уже действует, отменить её нельзя: запишите новую с числа позже.';
  end if;
end
$$;

-- why: a new VAT row written by date (a stock item's, a menu group's) starts after the owner's
-- last row and changes something; "inherit" on an owner without rows is what it already does.
-- The caller reads its own table: the last row's day and rate, null when it has none.
create or replace function platform.refuse_rate(p_since date, p_rate text, p_last_since date, p_last_rate text)
returns void
language plpgsql stable as $$
begin
  if p_rate is null or p_rate not in ('inherit', '22', '10', 'none') then
    raise exception using errcode = 'ZB001', message = 'Выберите ставку.', column = 'rate';
  end if;
  if p_since is null then
    raise exception using errcode = 'ZB001', message = 'Укажите, с какого числа.', column = 'since';
  end if;
  if p_last_since is not null and p_since <= p_last_since then
    raise exception using errcode = 'ZB001', column = 'since',
      message = format('Последняя ставка — с %s: новую пишут с числа позже.', to_char(p_last_since, 'DD.MM.YYYY'));
  end if;
  if p_rate = coalesce(p_last_rate, 'inherit') then
    raise exception using errcode = 'ZB001', message = 'Ставка и так такая — менять нечего.', column = 'rate';
  end if;
end
$$;

create or replace function platform.networked() returns boolean
language sql stable as $$
  select exists (select 1 from platform.network where batch is not null)
$$;

create or replace function platform.network_owns(p_relation regclass, p_key text[]) returns boolean
language sql stable as $$
  select exists (select 1 from platform.network_rows r where r.relation = p_relation and r.key = p_key)
$$;

create or replace function platform.network_brought(p_relation regclass, p_key text[]) returns boolean
language sql stable as $$
  select exists (select 1 from platform.network_rows r where r.relation = p_relation and r.key = p_key and not r.made)
$$;

create or replace function platform.refuse_network() returns void
language plpgsql as $$
begin
  raise exception using errcode = 'ZB001', message = 'Это справочник сети: его правят в офисе сети.';
end
$$;

-- why: at a bar of a network the network's rows of a directory change only in the network
-- office: the bar keeps and adds its own rows ("table"), or writes none at all ("office").
-- A migration and the laying of a batch pass; so does an update that changes nothing.
-- Arguments: the guard kind, the key columns joined by commas, the part columns joined by commas.
create or replace function platform.network_guard() returns trigger
language plpgsql as $$
declare
  v_kind text := tg_argv[0];
  v_keys text[] := string_to_array(coalesce(tg_argv[1], ''), ',');
  v_parts text[] := string_to_array(nullif(coalesce(tg_argv[2], ''), ''), ',');
  v_key text[];
  v_part text;
  v_value text;
  v_row_key text;
  v_found boolean;
  v_result record;
begin
  if tg_op = 'DELETE' then v_result := old; else v_result := new; end if;
  if coalesce(current_setting('platform.migrating', true), '') = 'on'
     or coalesce(current_setting('platform.laying', true), '') = 'on'
     or not platform.networked()
     or (tg_op = 'UPDATE' and new::text = old::text) then
    return v_result;
  end if;
  if v_kind = 'office' then
    perform platform.refuse_network();
  end if;
  if tg_op in ('UPDATE', 'DELETE') then
    select array_agg(to_jsonb(old) ->> k order by o) into v_key
      from unnest(v_keys) with ordinality as u(k, o);
    if platform.network_owns(tg_relid::regclass, v_key) then
      perform platform.refuse_network();
    end if;
  end if;
  if tg_op in ('INSERT', 'UPDATE') and v_parts is not null then
    select 'array[' || string_agg(format('to_jsonb(t) ->> %L', k), ', ' order by o) || ']' into v_row_key
      from unnest(v_keys) with ordinality as u(k, o);
    foreach v_part in array v_parts loop
      v_value := to_jsonb(new) ->> v_part;
      continue when v_value is null;
      execute format('select exists (select 1 from %s t where to_jsonb(t) ->> %L = $1 and platform.network_owns(%L::regclass, %s))',
                     tg_relid::regclass, v_part, tg_relid::regclass::text, v_row_key)
        into v_found using v_value;
      if v_found then
        perform platform.refuse_network();
      end if;
    end loop;
  end if;
  return v_result;
end
$$;

-- why: once the cloud has taken what the bar sent, the rows the bar made in guarded directories
-- are the network's too (made true); a row made and taken out again before it was sent is not.
create or replace function platform.network_sent(p_position pg_snapshot, p_all boolean) returns void
language plpgsql as $$
declare
  v_rel regclass;
  v_cols text[];
  v_key text;
  v_match text;
  v_whole boolean;
begin
  if not platform.networked() then
    return;
  end if;
  for v_rel in
    select distinct t.tgrelid::regclass from pg_catalog.pg_trigger t
     where t.tgname = 'platform_network_guard' and not t.tgisinternal
  loop
    select array_agg(a.attname::text order by k.o),
           'array[' || string_agg(format('to_jsonb(t) ->> %L', a.attname), ', ' order by k.o) || ']',
           string_agg(format('t.%I = c.key[%s]::%s', a.attname, k.o, pg_catalog.format_type(a.atttypid, a.atttypmod)), ' and ' order by k.o)
      into v_cols, v_key, v_match
      from pg_catalog.pg_index i
      cross join lateral unnest(i.indkey) with ordinality as k(attnum, o)
      join pg_catalog.pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.attnum
     where i.indrelid = v_rel and i.indisprimary;
    continue when v_cols is null;
    if p_all then
      v_whole := true;
    else
      execute 'select exists (select 1 from platform.changes c where c.relation = $1 and c.key is null and pg_catalog.pg_visible_in_snapshot(c.xid, $2))'
        into v_whole using v_rel, p_position;
    end if;
    if v_whole then
      execute format('insert into platform.network_rows (relation, key, made) select %L::regclass, %s, true from %s t on conflict do nothing',
                     v_rel::text, v_key, v_rel);
    else
      execute format('insert into platform.network_rows (relation, key, made)
                      select distinct $1, c.key, true from platform.changes c
                       where c.relation = $1 and c.key is not null and pg_catalog.pg_visible_in_snapshot(c.xid, $2)
                         and exists (select 1 from %s t where %s)
                      on conflict do nothing', v_rel, v_match)
        using v_rel, p_position;
    end if;
  end loop;
end
$$;

-- why: start-up gives each network directory its guard with the table's own key and part
-- columns; names reach the trigger only through format(), never as raw text.
create or replace function platform.guard_network_table(p_table regclass, p_kind text, p_parts text) returns void
language plpgsql as $$
declare
  v_keys text;
  v_args bytea;
begin
  select coalesce(string_agg(a.attname, ',' order by k.o), '') into v_keys
    from pg_catalog.pg_index i
    cross join lateral unnest(i.indkey) with ordinality as k(attnum, o)
    join pg_catalog.pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.attnum
   where i.indrelid = p_table and i.indisprimary;
  select t.tgargs into v_args from pg_catalog.pg_trigger t
   where t.tgrelid = p_table and t.tgname = 'platform_network_guard';
  -- the catalogue keeps trigger arguments as one byte string, each followed by a zero byte
  if v_args is not null and v_args = pg_catalog.convert_to(p_kind, 'UTF8') || '\x00'::bytea || pg_catalog.convert_to(v_keys, 'UTF8')
                                     || '\x00'::bytea || pg_catalog.convert_to(p_parts, 'UTF8') || '\x00'::bytea then
    return;
  end if;
  execute format('create or replace trigger platform_network_guard before insert or update or delete on %s '
                 'for each row execute function platform.network_guard(%L, %L, %L)', p_table, p_kind, v_keys, p_parts);
end
$$;
